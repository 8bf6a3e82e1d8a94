/*
 * End-to-end tests of the HTTP front end against the running program. The Running fixture starts
 * it with -port on a free port plus extra flags, and stops it after each test by typing quit. The
 * tests cover command replies and their headers, OPTIONS and HEAD, the operator page, redirects of
 * non-canonical paths, which form fields reach a command, verbose logging, keep-alive, chunked
 * bodies and 100-continue.
 */
#include <gtest/gtest.h>

#include "e2e.hpp"

namespace qel::testing {
namespace {

// The ping reply's prefix; the command names follow in alphabetical order, comma-separated, as
// PingAndUnknownCommands spells out.
constexpr auto kPingText =
    "Qel Printer Server 1.4.1 - comandi supportati: ";

// The program running in a folder of its own, on a free port.
class Running : public ::testing::Test {
protected:
    // Extra flags go after the port pair, and the port is kept in port_ so fetch and SendRaw reach
    // the same instance.
    void start(std::vector<std::string> extra = {}) {
        port_ = FreePort();
        std::vector<std::string> args{"-port", std::to_string(port_)};
        args.insert(args.end(), extra.begin(), extra.end());
        program_.Start(args, port_);
    }
    // Every test leaves the program to be stopped here, and typing quit must end it with status 0.
    void TearDown() override {
        program_.Type("quit\n");
        EXPECT_EQ(program_.Wait(), 0);
    }
    // A failed fetch is recorded as a test failure and yields a default HttpReply, so later checks
    // still run and fail on its empty fields.
    HttpReply fetch(const HttpRequest& request) {
        auto reply = Fetch(port_, request);
        EXPECT_TRUE(reply) << request.method << " " << request.target;
        return reply.value_or(HttpReply{});
    }
    // dir_ is declared before program_, so it is built first and destroyed last, because program_
    // is built from it.
    TempDir dir_;
    Program program_{dir_};
    std::uint16_t port_ = 0;
};

// Every command reply, success or failure, has status 200, CORS headers allowing any origin, a
// plain-text UTF-8 body and a Date header.
void expectCommandReply(const HttpReply& reply, const std::string& body) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, body);
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
    EXPECT_EQ(reply.header("access-control-allow-headers"), "X-Requested-With");
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(reply.header("date").empty());
}

TEST_F(Running, OptionsOnAnyPathIsAnEmptySuccess) {
    start({"-verbose"});
    for (auto target : {"/", "/ping", "/nosuch"}) expectCommandReply(fetch({.method = "OPTIONS", .target = target}), "OK;");
    // Verbose mode logs the empty reply text but no "elaborazione" line, so no command was
    // dispatched.
    EXPECT_NE(program_.Log().find("server      : inviata la risposta: \n"), std::string::npos);
    EXPECT_EQ(program_.Log().find("elaborazione"), std::string::npos);  // no command ran
}

TEST_F(Running, PingAndUnknownCommands) {
    start();
    auto ping = fetch({.target = "/ping"});
    expectCommandReply(ping, std::string("OK;") + kPingText + "ping,print,printsubtransaction,quit,readposid,setprnpath,setreceiptshost,writefile");
    expectCommandReply(fetch({.method = "POST", .target = "/ping", .body = "data=x",
                              .contentType = "application/x-www-form-urlencoded"}),
                       ping.body);
    // Commands match exactly and case-sensitively, so "/PING" and "/ping/" are refused, and the
    // query is dropped from the name in the error.
    expectCommandReply(fetch({.target = "/PING"}), "KO;il comando '/PING' non è supportato");
    expectCommandReply(fetch({.target = "/ping/"}), "KO;il comando '/ping/' non è supportato");
    expectCommandReply(fetch({.target = "/nosuch?data=1"}), "KO;il comando '/nosuch' non è supportato");

    // HEAD runs the command and sends the headers alone.
    auto head = fetch({.method = "HEAD", .target = "/ping"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // Content-Length equals the GET body's size, so HEAD produced the same reply.
    EXPECT_EQ(head.header("content-length"), std::to_string(ping.body.size()));

    const std::string log = program_.Log();
    EXPECT_NE(log.find("server      : elaborazione del comando '/ping'\n"), std::string::npos);
    // Failures are logged even without -verbose, as the reply text without its "KO;" prefix.
    EXPECT_NE(log.find("server      : inviata la risposta: il comando '/PING' non è supportato\n"), std::string::npos);
    // Without verbose a success is not logged.
    EXPECT_EQ(log.find("inviata la risposta: Qel"), std::string::npos);
}

TEST_F(Running, OperatorPage) {
    start({"-verbose"});
    const auto before = program_.Log();
    auto page = fetch({.target = "/"});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    // Unlike command replies, the operator page carries no CORS header.
    EXPECT_EQ(page.header("access-control-allow-origin"), "");
    EXPECT_TRUE(page.body.starts_with("\n<html>"));
    EXPECT_TRUE(page.body.ends_with("</html>"));
    EXPECT_NE(page.body.find("<title>Qel Printer Server 1.4.1</title>"), std::string::npos);
    EXPECT_NE(page.body.find("<h1>Qel Printer Server 1.4.1</h1>"), std::string::npos);
    EXPECT_NE(page.body.find("value=\"Arresta Qel Printer Server\""), std::string::npos);
    // Whatever port the server uses, the button names the default one.
    EXPECT_NE(page.body.find("document.location='http://localhost:2003/quit'"), std::string::npos);
    EXPECT_EQ(program_.Log(), before);  // nothing logged
}

TEST_F(Running, NonCanonicalPathsAreRedirected) {
    start();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"//ping", "/ping"}, {"/./ping", "/ping"}, {"/x/../ping", "/ping"}, {"//ping?a=1", "/ping?a=1"},
    };
    for (const auto& [target, location] : cases) {
        auto reply = fetch({.target = target});
        // Paths with empty, "." or ".." segments get a 301 to the canonical form, keeping the
        // query, and run no command.
        EXPECT_EQ(reply.status, 301) << target;
        EXPECT_EQ(reply.header("location"), location) << target;
    }
    EXPECT_EQ(program_.Log().find("elaborazione"), std::string::npos);
}

TEST_F(Running, VerboseLogsTheDataBlockAndTheReply) {
    start({"-verbose"});
    // The %0A decodes to a line feed, so the logged data block spans two lines; the extra field is
    // never logged.
    const std::string body = "data=riga1%0Ariga2&extra=segreto";
    expectCommandReply(fetch({.method = "POST", .target = "/nosuch", .body = body,
                              .contentType = "application/x-www-form-urlencoded; charset=UTF-8"}),
                       "KO;il comando '/nosuch' non è supportato");
    const std::string log = program_.Log();
    const std::string block =
        "server      : \ndati della richiesta:\nriga1\nriga2\n\n"
        "server      : elaborazione del comando '/nosuch'\n"
        "server      : inviata la risposta: il comando '/nosuch' non è supportato\n";
    EXPECT_NE(log.find(block), std::string::npos) << log;
    EXPECT_EQ(log.find("segreto"), std::string::npos);
}

// Which fields reach the command: the verbose data block shows `data`.
TEST_F(Running, FormFieldsComeFromAUrlEncodedBodyOnly) {
    start({"-verbose"});
    struct Case {
        HttpRequest request;
        std::string data;
    };
    // One byte past the 10 MB form limit.
    const std::string big(10 * 1024 * 1024 + 1, 'a');
    // Only a url-encoded body supplies data: the query string is ignored, the content type matches
    // in any case, and PUT and PATCH bodies count while DELETE's does not. "data=q;data=r" gives
    // "q". Multipart, text/plain and an over-limit body all give empty data, yet the command still
    // runs.
    const std::vector<Case> cases = {
        {{.method = "POST", .target = "/c1?data=query", .body = "", .contentType = "application/x-www-form-urlencoded"}, ""},
        {{.method = "POST", .target = "/c2", .body = "data=a%2Cb", .contentType = "APPLICATION/X-WWW-FORM-URLENCODED"}, "a,b"},
        {{.method = "PUT", .target = "/c3", .body = "data=p", .contentType = "application/x-www-form-urlencoded"}, "p"},
        {{.method = "PATCH", .target = "/c4", .body = "data=q;data=r", .contentType = "application/x-www-form-urlencoded"}, "q"},
        {{.method = "DELETE", .target = "/c5", .body = "data=d", .contentType = "application/x-www-form-urlencoded"}, ""},
        {{.method = "POST", .target = "/c6", .body = "--b\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nm\r\n--b--\r\n",
          .contentType = "multipart/form-data; boundary=b"}, ""},
        {{.method = "POST", .target = "/c7", .body = "data=" + big, .contentType = "application/x-www-form-urlencoded"}, ""},
        {{.method = "POST", .target = "/c8", .body = "data=x", .contentType = "text/plain"}, ""},
    };
    for (const auto& c : cases) {
        auto reply = fetch(c.request);
        // The expected command name drops the query string.
        EXPECT_EQ(reply.body, "KO;il comando '" + c.request.target.substr(0, c.request.target.find('?')) +
                                  "' non è supportato");
        const std::string log = program_.Log();
        const std::string expected = "dati della richiesta:\n" + c.data + "\n\nserver      : elaborazione del comando '" +
                                     c.request.target.substr(0, c.request.target.find('?')) + "'";
        EXPECT_NE(log.find(expected), std::string::npos) << c.request.target;
    }
}

TEST_F(Running, KeepAliveAndChunkedBodies) {
    start({"-verbose"});
    // Two requests pipelined on one connection: the chunks "data=" and "abc" are joined before
    // decoding, and the second request's Connection: close ends the exchange so SendRaw returns.
    const std::string requests =
        "POST /k1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Transfer-Encoding: chunked\r\n\r\n5\r\ndata=\r\n3\r\nabc\r\n0\r\n\r\n"
        "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string replies = SendRaw(port_, requests);
    EXPECT_NE(replies.find("KO;il comando '/k1' non è supportato"), std::string::npos) << replies;
    EXPECT_NE(replies.find(std::string("OK;") + kPingText), std::string::npos) << replies;
    EXPECT_NE(program_.Log().find("dati della richiesta:\nabc\n"), std::string::npos);

    // Expect: 100-continue gets its interim reply before the body is sent.
    const std::string interim = SendRaw(
        port_,
        "POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\nExpect: 100-continue\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n",
        std::chrono::milliseconds(500));
    // The body is never sent, so only the interim reply can arrive before the 500 ms timeout ends
    // SendRaw.
    EXPECT_TRUE(interim.starts_with("HTTP/1.1 100 Continue\r\n")) << interim;

    // HTTP/1.0 closes after the reply unless asked to keep the connection.
    const std::string old = SendRaw(port_, "GET /ping HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(old.starts_with("HTTP/1.0 200 OK\r\n")) << old;
}

}  // namespace
}  // namespace qel::testing
