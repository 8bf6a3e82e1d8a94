#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "dirprinter/dirprinter.hpp"
#include "http/server.hpp"
#include "pdfprinter/pdfprinter.hpp"
#include "workstation/workstation.hpp"

namespace qel::server {

// A command's outcome: the reply is "OK" or "KO", ";" and the text.
struct Reply {
    bool ok;
    std::string text;
};

// A command handler: takes the form fields data and extra.
using command = std::function<Reply(const std::string& data, const std::string& extra)>;

// The request server: HTTP front end, command table and dispatch. Its
// commands call the modules it is given, which outlive it.
class Server {
public:
    Server(dirprinter::DirPrinter& dirPrinter, pdfprinter::PdfPrinter& pdfPrinter,
           workstation::Workstation& workstation);

    void SetLogOutput(common::Writer& out);

    // Starts listening on every local address of the port; serves in the background.
    common::Failure Start(std::int64_t port, std::string displayName, std::string versionText, bool verbose);

    Reply dispatchCommand(const std::string& path, const std::string& data, const std::string& extra);
    std::string buildInfo(std::string_view versionText) const;

    void processRequest(const http::Request& request, http::Response& response);
    void writeResponse(http::Response& response, bool ok, std::string_view text);
    void showui(http::Response& response) const;

    // The port the server listens on (for tests started with port 0).
    std::uint16_t Port() const;

    // Receipts. The host is "name", "IPv4" or "[IPv6]" with an optional
    // ":port"; it is checked when a receipt is requested.
    common::Failure SetReceiptsHost(const std::string& host);
    std::string ReceiptsHost();
    // Downloads one receipt into a new temporary file and returns its path.
    // The file is never removed here, whatever the outcome.
    common::Result<std::string> downloadReceipt(const std::string& areaID, std::int32_t sessionID,
                                                std::int32_t subTransactionID);
    Reply printSubTransaction(const std::string& data, const std::string& extra);

private:
    void addCommands();
    Reply ping(const std::string& data, const std::string& extra) const;
    Reply readPosID(const std::string& data, const std::string& extra);
    Reply writeFile(const std::string& data, const std::string& extra);
    Reply setPrintPath(const std::string& data, const std::string& extra);
    Reply print(const std::string& data, const std::string& extra);
    Reply quit(const std::string& data, const std::string& extra);
    Reply setReceiptsHost(const std::string& data, const std::string& extra);

    dirprinter::DirPrinter& dirPrinter_;
    pdfprinter::PdfPrinter& pdfPrinter_;

    workstation::Workstation& workstation_;
    std::map<std::string, command, std::less<>> commands_;
    std::shared_ptr<common::Logger> log_ = common::DefaultLogger();
    std::mutex lock_;
    std::string displayName_;
    std::string versionText_;
    std::string pingText_;
    std::string receiptsHost_;  // empty until set; guarded by lock_
    bool verbose_ = false;
    std::unique_ptr<http::Server> http_;
};

}  // namespace qel::server
