#include "server/server.hpp"

#include <string>

#include "platform/process.hpp"
#include "platform/file.hpp"
#include "server/consumer.hpp"

namespace qel::server {

namespace {
constexpr std::string_view kFileCreated = "il file è stato creato";
constexpr std::string_view kNoFileName = "server.writefile: il percorso del file non è stato specificato";
constexpr std::string_view kNoFileContent = "server.writefile: il contenuto del file non è stato specificato";
constexpr std::string_view kPrintPathSet = "il percorso di stampa è stato impostato";
constexpr std::string_view kTicketPrinted = "il titolo di accesso è stato stampato";
constexpr std::string_view kReceiptsHostSet = "l'host per il rendering delle ricevute è stato impostato";

Reply failed(const common::Error& error) { return Reply{false, error.message}; }
}  // namespace

// The command table. Handlers call the module operation and turn its outcome
// into a reply; they log nothing themselves.
void Server::addCommands() {
    commands_["/ping"] = [this](const std::string& data, const std::string& extra) { return ping(data, extra); };
    commands_["/readposid"] = [this](const std::string& data, const std::string& extra) {
        return readPosID(data, extra);
    };
    commands_["/writefile"] = [this](const std::string& data, const std::string& extra) {
        return writeFile(data, extra);
    };
    commands_["/setprnpath"] = [this](const std::string& data, const std::string& extra) {
        return setPrintPath(data, extra);
    };
    commands_["/print"] = [this](const std::string& data, const std::string& extra) { return print(data, extra); };
    commands_["/quit"] = [this](const std::string& data, const std::string& extra) { return quit(data, extra); };
    commands_["/setreceiptshost"] = [this](const std::string& data, const std::string& extra) {
        return setReceiptsHost(data, extra);
    };
    commands_["/printsubtransaction"] = [this](const std::string& data, const std::string& extra) {
        return printSubTransaction(data, extra);
    };
}

Reply Server::ping(const std::string&, const std::string&) const { return Reply{true, pingText_}; }

Reply Server::readPosID(const std::string&, const std::string&) {
    auto id = workstation_.ReadPositionID();
    if (!id) return Reply{false, id.error().message};
    return Reply{true, std::to_string(*id)};
}

// The name is checked before the content; both only for emptiness.
Reply Server::writeFile(const std::string& data, const std::string& extra) {
    if (extra.empty()) return Reply{false, std::string(kNoFileName)};
    if (data.empty()) return Reply{false, std::string(kNoFileContent)};
    if (auto failure = workstation_.WriteFile(extra, data)) return Reply{false, failure->message};
    return Reply{true, std::string(kFileCreated)};
}

// One text selects the printer for both raw and PDF jobs; the PDF name
// changes only when the raw path was accepted.
Reply Server::setPrintPath(const std::string& data, const std::string&) {
    if (auto failure = dirPrinter_.SetPrintPath(data)) return failed(*failure);
    if (auto failure = pdfPrinter_.SetPrinterName(data)) return failed(*failure);
    return Reply{true, std::string(kPrintPathSet)};
}

// Ends the process once the browser is down, with no reply: the log is
// already written through, and the other tasks are simply cut off.
Reply Server::quit(const std::string&, const std::string&) {
    if (auto failure = workstation_.StopClient()) return failed(*failure);
    platform::exitNow(0);
}

Reply Server::print(const std::string& data, const std::string&) {
    if (auto failure = dirPrinter_.Print(data)) return failed(*failure);
    return Reply{true, std::string(kTicketPrinted)};
}

Reply Server::setReceiptsHost(const std::string& data, const std::string&) {
    if (auto failure = SetReceiptsHost(data)) return failed(*failure);
    return Reply{true, std::string(kReceiptsHostSet)};
}

// The file goes only once the receipt has been printed: after any failure it
// stays in the temporary folder, where it can be looked at.
Reply Server::printSubTransaction(const std::string& data, const std::string&) {
    auto record = decodeSubTransaction(data);
    if (!record) return failed(record.error());
    auto file = downloadReceipt(record->AreaID, record->SessionID, record->SubTransactionID);
    if (!file) return failed(file.error());
    if (auto failure = pdfPrinter_.Print(*file)) return failed(*failure);
    if (auto failure = platform::removeFile(*file)) return failed(*failure);
    return Reply{true, ""};
}

}  // namespace qel::server
