/*
 * Runs the HTTP front end that turns requests into module commands. Start stores the texts, builds
 * the ping reply from the command table filled in the constructor, then listens and serves in the
 * background, calling processRequest for each request. That answers OPTIONS at once, shows the UI
 * at the root, and otherwise reads the data and extra form fields and dispatches by path; every
 * answer body is OK or KO, a semicolon and the text. SetLogOutput must run before Start, since
 * Start and each request log through log_.
 */
#include "server/server.hpp"

#include <string>
#include <vector>

namespace qel::server {

namespace {
constexpr std::string_view kLoggerName = "server";
constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::string_view kAllowHeaders = "Access-Control-Allow-Headers";
constexpr std::string_view kCommandsLead = " - comandi supportati: ";

// A missing field reads as empty, so handlers cannot tell it from an empty value.
std::string fieldOf(const http::FormFields& fields, std::string_view name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}
}  // namespace

Server::Server(dirprinter::DirPrinter& dirPrinter, pdfprinter::PdfPrinter& pdfPrinter,
               workstation::Workstation& workstation)
    : dirPrinter_(dirPrinter), pdfPrinter_(pdfPrinter), workstation_(workstation) {
    addCommands();
}

void Server::SetLogOutput(common::Writer& out) {
    std::lock_guard guard(lock_);
    log_ = common::NewLogger(out, kLoggerName);
}

common::Failure Server::Start(std::int64_t port, std::string displayName, std::string versionText, bool verbose) {
    displayName_ = std::move(displayName);
    versionText_ = std::move(versionText);
    // The ping text lists the commands, so it relies on addCommands having run in the constructor.
    pingText_ = buildInfo(versionText_);
    verbose_ = verbose;
    log_->Log("avvio e collegamento sulla porta " + std::to_string(port) + "\n");

    http_ = std::make_unique<http::Server>(
        [this](const http::Request& request, http::Response& response) { processRequest(request, response); });
    if (auto failure = http_->Listen(port)) return failure;
    http_->ServeInBackground();
    return std::nullopt;
}

// 0 before Start.
std::uint16_t Server::Port() const { return http_ ? http_->Port() : 0; }

Reply Server::dispatchCommand(const std::string& path, const std::string& data, const std::string& extra) {
    log_->Log("elaborazione del comando '" + path + "'\n");
    auto found = commands_.find(path);
    // For an unknown path no handler runs; the reply fails and names the path.
    if (found == commands_.end()) return Reply{false, "il comando '" + path + "' non è supportato"};
    return found->second(data, extra);
}

std::string Server::buildInfo(std::string_view versionText) const {
    std::vector<std::string> paths;
    for (const auto& [path, handler] : commands_) paths.push_back(path);  // the map keeps byte order
    std::string info = std::string(versionText) + std::string(kCommandsLead);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) info += ',';
        std::string name = paths[i];
        // Only the first slash of each path is dropped, so "/ping" and "/print" give "ping,print".
        if (auto slash = name.find('/'); slash != std::string::npos) name.erase(slash, 1);
        info += name;
    }
    return info;
}

void Server::processRequest(const http::Request& request, http::Response& response) {
    // A preflight gets an empty OK carrying the allow headers.
    if (request.method == "OPTIONS") {
        writeResponse(response, true, "");
        return;
    }
    if (request.path == "/") {
        showui(response);
        return;
    }
    const auto fields = request.Form();
    const std::string data = fieldOf(fields, "data");
    const std::string extra = fieldOf(fields, "extra");
    if (verbose_) log_->Log("\ndati della richiesta:\n" + data + "\n\n");
    const Reply reply = dispatchCommand(request.path, data, extra);
    writeResponse(response, reply.ok, reply.text);
}

void Server::writeResponse(http::Response& response, bool ok, std::string_view text) {
    // Every response allows any origin and the X-Requested-With header.
    response.SetHeader(std::string(kAllowOrigin), "*");
    response.SetHeader(std::string(kAllowHeaders), "X-Requested-With");
    // Failures are always logged, successes only in verbose mode.
    if (!ok || verbose_) log_->Log("inviata la risposta: " + std::string(text) + "\n");
    response.body = std::string(ok ? "OK" : "KO") + ";" + std::string(text);
}

}  // namespace qel::server
