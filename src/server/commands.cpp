#include "server/server.hpp"

namespace qel::server {

namespace {
constexpr std::string_view kPrintPathSet = "il percorso di stampa è stato impostato";
constexpr std::string_view kTicketPrinted = "il titolo di accesso è stato stampato";

Reply failed(const common::Error& error) { return Reply{false, error.message}; }
}  // namespace

// The command table. Handlers call the module operation and turn its outcome
// into a reply; they log nothing themselves.
void Server::addCommands() {
    commands_["/ping"] = [this](const std::string& data, const std::string& extra) { return ping(data, extra); };
    commands_["/setprnpath"] = [this](const std::string& data, const std::string& extra) {
        return setPrintPath(data, extra);
    };
    commands_["/print"] = [this](const std::string& data, const std::string& extra) { return print(data, extra); };
}

Reply Server::ping(const std::string&, const std::string&) const { return Reply{true, pingText_}; }

// One text selects the printer for both raw and PDF jobs; the PDF name
// changes only when the raw path was accepted.
Reply Server::setPrintPath(const std::string& data, const std::string&) {
    if (auto failure = dirPrinter_.SetPrintPath(data)) return failed(*failure);
    if (auto failure = pdfPrinter_.SetPrinterName(data)) return failed(*failure);
    return Reply{true, std::string(kPrintPathSet)};
}

Reply Server::print(const std::string& data, const std::string&) {
    if (auto failure = dirPrinter_.Print(data)) return failed(*failure);
    return Reply{true, std::string(kTicketPrinted)};
}

}  // namespace qel::server
