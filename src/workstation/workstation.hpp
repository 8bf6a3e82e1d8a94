#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "hosts/hosts.hpp"
#include "platform/process.hpp"

namespace qel::workstation {

// Where the workstation's files are; built in, never configured.
struct Settings {
    std::string idFile;       // the point-of-sale application's cash-desk number
    std::string outputShare;  // the folder WriteFile writes into
    std::vector<std::string> browsers;  // candidates in order; may hold "$NAME" / "${NAME}"
};

// Texts of the module's own failures.
inline constexpr std::string_view kNoValidID = "nessun id valido all'interno di '%s'";
inline constexpr std::string_view kNameRefused =
    "il percorso del file non è consentito: deve indicare un file all'interno della cartella di output";

inline constexpr std::string_view kNoBrowser = "nessun browser trovato";
inline constexpr std::string_view kStopFailed = "impossibile arrestare il client: %s";
inline constexpr std::string_view kNotRunning = "il client non è in esecuzione";
inline constexpr std::string_view kStoppingBrowser = "arresto del browser";
inline constexpr std::string_view kStartingBrowser = "avvio del browser '%s' su '%s'";
inline constexpr std::string_view kSignInURL = "http://%s/autentica.asp?usaqps=1";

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

// The sign-in page of a back-end host.
std::string signInURL(std::string_view host);

// The workstation facilities: cash-desk number, output files and the web
// client launcher. The launcher's task uses this object until the process
// ends, so an object whose client was started must live that long.
class Workstation {
public:
    Workstation(Settings settings, const hosts::Hosts& hosts);

    void SetLogOutput(common::Writer& out);

    // The first line of the id file that is a whole 32-bit decimal number.
    common::Result<std::int32_t> ReadPositionID();

    // Creates or replaces the named file in the output share with the content,
    // byte for byte. A name that would leave the share creates nothing.
    common::Failure WriteFile(const std::string& name, const std::string& content);

    // Finds a browser and starts the client task for the version code: it
    // opens the sign-in page of the first host that answers and opens it
    // again each time the browser ends with status 0. Success means the task
    // runs, not that a browser does.
    common::Failure StartClient(const std::string& version);

    // Ends the browser started last, by force. Fails when none was started or
    // it has already ended.
    common::Failure StopClient();

    // The first candidate, expanded, that is present.
    common::Result<std::string> findBrowser() const;

private:
    void clientTask(const std::string& version, const std::string& browser);

    const Settings settings_;
    const hosts::Hosts& hosts_;
    std::shared_ptr<platform::Process> client_;  // the browser started last, kept after it ends
    std::shared_ptr<common::Logger> log_ = common::DefaultLogger();
    std::mutex lock_;
};

}  // namespace qel::workstation
