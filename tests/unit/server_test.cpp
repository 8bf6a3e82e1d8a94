/*
 * Tests Server's dispatch with a Workstation over an empty host table and default printers. It
 * checks the info string and the refusal of paths that do not match a command exactly. It also
 * checks setting the print path, printing raw bytes, and the OK;/KO; reply with its CORS headers.
 */
#include <gtest/gtest.h>

#include "e2e.hpp"
#include "fakes.hpp"
#include "server/server.hpp"

namespace qel::server {
namespace {

// An empty version table, so the workstation has no hosts to consult.
const hosts::Hosts kNoHosts{hosts::VersionTable{}};

// Appends every written line so the whole log can be compared as one string.
class Recorder : public common::Writer {
public:
    void Write(std::string_view line) override { text += line; }
    std::string text;
};

// Matching is exact: case, a trailing slash and a missing leading slash each make a path unknown.
// Each attempt is logged before it is refused, and the data arguments do not affect the reply.
TEST(Dispatch, PingAndUnknownCommands) {
    workstation::Workstation workstation({}, kNoHosts);
    dirprinter::DirPrinter dirPrinter;
    pdfprinter::PdfPrinter pdfPrinter;
    Server server(dirPrinter, pdfPrinter, workstation);
    Recorder log;
    server.SetLogOutput(log);
    const std::string info = server.buildInfo("Qel Printer Server 1.4.1");
    EXPECT_EQ(info, "Qel Printer Server 1.4.1 - comandi supportati: ping,print,printsubtransaction,quit,readposid,setprnpath,setreceiptshost,writefile");

    struct Case {
        std::string path;
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"/PING", false, "il comando '/PING' non è supportato"},
        {"/ping/", false, "il comando '/ping/' non è supportato"},
        {"ping", false, "il comando 'ping' non è supportato"},
        {"/nope", false, "il comando '/nope' non è supportato"},
    };
    for (const auto& c : cases) {
        auto reply = server.dispatchCommand(c.path, "d", "e");
        EXPECT_EQ(reply.ok, c.ok) << c.path;
        EXPECT_EQ(reply.text, c.text) << c.path;
    }
    EXPECT_EQ(log.text,
              "server      : elaborazione del comando '/PING'\n"
              "server      : elaborazione del comando '/ping/'\n"
              "server      : elaborazione del comando 'ping'\n"
              "server      : elaborazione del comando '/nope'\n");
}

// One text sets both printers, the PDF one only once the raw path was taken.
TEST(Dispatch, SetPrintPathAndPrint) {
    dirprinter::DirPrinter dirPrinter;
    pdfprinter::PdfPrinter pdfPrinter;
    workstation::Workstation workstation({}, kNoHosts);
    Server server(dirPrinter, pdfPrinter, workstation);
    testing::TempDir dir;
    // Working in a temp folder lets the ticket be a bare relative name written there.
    testing::ScopedWorkingDirectory cwd(dir.path());  // a Windows absolute path has a colon
    const std::string ticket = "ticket.prn";

    auto reply = server.dispatchCommand("/setprnpath", ticket, "");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "il percorso di stampa è stato impostato");
    // A successful /setprnpath also gives the PDF printer the same text as its name.
    EXPECT_EQ(pdfPrinter.PrinterName(), ticket);

    // An empty path is refused with DirPrinter's message, whatever the third argument holds.
    reply = server.dispatchCommand("/setprnpath", "", "ignored");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "dirprinter.SetPrintPath: il percorso di stampa specificato non è valido");
    EXPECT_EQ(pdfPrinter.PrinterName(), ticket);

    // The data is a comma list of byte values written to the print path; 65 and 66 give "AB".
    reply = server.dispatchCommand("/print", "bytes:65,66", "");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "il titolo di accesso è stato stampato");
    EXPECT_EQ(testing::ReadFile(ticket), "AB");

    reply = server.dispatchCommand("/print", "", "");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "dirprinter.Print: i comandi di stampa non sono stati specificati");
    // A trailing comma leaves an empty number that fails to parse, and the ticket keeps its
    // earlier "AB".
    reply = server.dispatchCommand("/print", "bytes:65,", "");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, R"(parsing "": malformed number)");
    EXPECT_EQ(testing::ReadFile(ticket), "AB");
}

// writeResponse sets the body to "OK;" or "KO;" followed by the text. It sets
// Access-Control-Allow-Origin to "*" and Access-Control-Allow-Headers to X-Requested-With.
TEST(Dispatch, ReplyFormatAndHeaders) {
    workstation::Workstation workstation({}, kNoHosts);
    dirprinter::DirPrinter dirPrinter;
    pdfprinter::PdfPrinter pdfPrinter;
    Server server(dirPrinter, pdfPrinter, workstation);
    http::Response response;
    response.SetHeader("Access-Control-Allow-Origin", "example");
    server.writeResponse(response, false, "motivo");
    EXPECT_EQ(response.body, "KO;motivo");
    // Counting the origin headers shows that the preset one was replaced, not duplicated.
    int origins = 0;
    for (const auto& [name, value] : response.headers) {
        if (name == "Access-Control-Allow-Origin") {
            ++origins;
            EXPECT_EQ(value, "*");
        }
        if (name == "Access-Control-Allow-Headers") {
            EXPECT_EQ(value, "X-Requested-With");
        }
    }
    EXPECT_EQ(origins, 1);
    http::Response ok;
    server.writeResponse(ok, true, "");
    EXPECT_EQ(ok.body, "OK;");
}

}  // namespace
}  // namespace qel::server
