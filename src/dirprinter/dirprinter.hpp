#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/logging.hpp"

// Raw printer output: the bytes of a job go unchanged to a file (a printer
// share, a device) or to a network printer's TCP address.
namespace qel::dirprinter {

// The module state: the print path, the logger and the lock that also
// serialises every send, so jobs reach the printer one at a time.
class DirPrinter {
public:
    void SetLogOutput(common::Writer& out);

    // Stores the path every later job goes to; the empty path is refused.
    common::Failure SetPrintPath(const std::string& path);

    // Turns the job text into bytes ("bytes:" list or plain text) and sends
    // them to the current print path.
    common::Failure Print(const std::string& job);

private:
    common::Result<std::size_t> send(std::string_view payload, const std::string& path);

    std::mutex lock_;
    std::string printPath_;
    std::shared_ptr<common::Logger> log_ = common::DefaultLogger();
};

// A path with a colon is a TCP address (host:port, [v6]:port); anything else
// names a file.
bool isNetPath(std::string_view path);

// The payload of a "bytes:" list (the prefix already removed): one byte per
// comma-separated decimal item, its low 8 bits. Items are taken as they are:
// an empty item or a blank is malformed; values must fit 32 signed bits.
common::Result<std::string> parseByteList(std::string_view list);

}  // namespace qel::dirprinter
