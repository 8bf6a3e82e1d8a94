#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/logging.hpp"

namespace qel::workstation {

// Where the workstation's files are; built in, never configured.
struct Settings {
    std::string idFile;       // the point-of-sale application's cash-desk number
    std::string outputShare;  // the folder WriteFile writes into
};

// Texts of the module's own failures.
inline constexpr std::string_view kNoValidID = "nessun id valido all'interno di '%s'";
inline constexpr std::string_view kNameRefused =
    "il percorso del file non è consentito: deve indicare un file all'interno della cartella di output";

// Lines of the id file this long or longer end the search.
inline constexpr std::size_t kMaxIDLine = 65536;

// A file name from outside, confined to the output share: the path under the
// share with "." and ".." resolved and the parts joined by separator, or
// nothing when the name is empty, absolute, drive-qualified, a network or
// device path, holds a NUL byte, an empty part or a colon, or climbs out of
// the share at any point. Either slash separates parts.
std::optional<std::string> confineName(std::string_view name, char separator);

// The whole line as a signed 32-bit decimal number: an optional sign and
// digits, nothing else.
std::optional<std::int32_t> parsePositionID(std::string_view line);

// The workstation facilities: cash-desk number and output files.
class Workstation {
public:
    explicit Workstation(Settings settings);

    void SetLogOutput(common::Writer& out);

    // The first line of the id file that is a whole 32-bit decimal number.
    common::Result<std::int32_t> ReadPositionID();

    // Creates or replaces the named file in the output share with the content,
    // byte for byte. A name that would leave the share creates nothing.
    common::Failure WriteFile(const std::string& name, const std::string& content);

private:
    const Settings settings_;
    std::shared_ptr<common::Logger> log_ = common::DefaultLogger();
    std::mutex lock_;
};

}  // namespace qel::workstation
