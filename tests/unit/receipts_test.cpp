/*
 * Tests the receipt path of Server: decoding the subTransaction JSON record, creating private temp
 * files, storing the receipts host, downloading the receipt over HTTP and handing it to the PDF
 * printer. The Receipts fixture wires a Server to a DirPrinter, a PdfPrinter and a Workstation. It
 * points PATH at an empty folder, copies the fake viewer into the working directory, and sends
 * TMPDIR, TMP and TEMP to a folder of its own, so downloads left behind can be listed. Tests drive
 * the server through dispatchCommand or its methods. They then inspect the fake service's
 * requests, the viewer's recorded runs and the temp folder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "fakes.hpp"
#include "http/form.hpp"
#include "platform/file.hpp"
#include "server/consumer.hpp"
#include "server/server.hpp"

namespace qel::server {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpServer;
using testing::FakeReply;
using testing::FakeRequest;
using Query = std::vector<std::pair<std::string, std::string>>;

// The path the server requests on the receipts host; tests match requests and redirects against
// it.
constexpr const char* kReceiptPath = "/Ajax/GenerateReceipt.ashx";
// Reply text expected when a receipt is asked for before any host was set.
constexpr const char* kNotConfigured =
    "server.downloadReceipt: l'host per il rendering delle ricevute non è stato configurato";

// Appends every written line so the whole log can be compared as one string.
class Recorder : public common::Writer {
public:
    void Write(std::string_view line) override { text += line; }
    std::string text;
};

// Builds a gzip stream in one pass. windowBits of 16 + MAX_WBITS selects the gzip wrapper instead
// of raw zlib. The output buffer is sized by deflateBound, so a single Z_FINISH call must finish,
// and the Z_STREAM_END check confirms that it did.
std::string gzip(std::string_view text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    // zlib takes next_in as a non-const pointer, so const is cast away; deflate only reads from
    // it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out is the compressed length; the unused tail of the bound-sized buffer is dropped.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A body of n bytes that is recognisably itself.
std::string body(std::size_t n) {
    // The fill letter depends on position. For example, body(12) is "%PDF-1.4 " (9 bytes) followed
    // by 'a'+9%26 = 'j', then 'k' and 'l', giving "%PDF-1.4 jkl". The resize trims the header when
    // n is under 9.
    std::string text = "%PDF-1.4 ";
    while (text.size() < n) text += static_cast<char>('a' + text.size() % 26);
    text.resize(n);
    return text;
}

// The query as a form decoder reads it, pair by pair in order.
Query formPairs(const std::string& query) {
    // The query is split on '&' and then on the first '=', and each side is unescaped. Because the
    // loop runs while start <= size, "" yields one empty pair and a trailing '&' adds a final
    // empty pair. For example, "a=1&b" gives (a,"1") and (b,""). A failed unescape shows as "(bad
    // escape)", so it surfaces in the comparison.
    Query pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        auto key = http::UnescapeFormValue(pair.substr(0, eq));
        auto value = http::UnescapeFormValue(eq == std::string::npos ? "" : pair.substr(eq + 1));
        pairs.emplace_back(key.value_or("(bad escape)"), value.value_or("(bad escape)"));
        start = end + 1;
    }
    return pairs;
}

// Keys match without regard to case; null or missing values give defaults, and unknown keys are
// skipped. Values must be strings or 32-bit integers written with no fraction or exponent. Input
// that is not exactly one object (or null), or that has a wrong-typed value, fails with a
// non-empty message.
TEST(ReceiptRecord, Decoding) {
    struct Case {
        std::string json;
        std::optional<subTransaction> record;  // nothing: the decode fails
    };
    const std::vector<Case> cases = {
        {R"({"areaId":"A1","sessionId":12,"subTransactionId":-7})", subTransaction{"A1", 12, -7}},
        {" \t\r\n{}\n ", subTransaction{}},
        {"null", subTransaction{}},
        {R"({"AREAID":"x","SESSIONID":1,"SubTransactionID":2})", subTransaction{"x", 1, 2}},
        {R"({"areaId":null,"sessionId":null,"subTransactionId":null})", subTransaction{}},
        {R"({"other":[1,{"a":true}],"sessionId":3})", subTransaction{"", 3, 0}},
        {R"({"sessionId":2147483647,"subTransactionId":-2147483648})",
         subTransaction{"", 2147483647, -2147483648}},
        {R"({"sessionId":-0})", subTransaction{}},
        {R"({"areaId":"a\"b\\c\u00e8\ud83d\ude00"})", subTransaction{"a\"b\\cè\xF0\x9F\x98\x80", 0, 0}},
        // Later keys overwrite earlier ones, whatever their case.
        {R"({"areaid":"first","areaId":"second"})", subTransaction{"second", 0, 0}},
        {R"({"areaId":"second","areaid":"first"})", subTransaction{"first", 0, 0}},
        // Not one JSON value.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"{", std::nullopt},
        {"{} {}", std::nullopt},
        {"{}x", std::nullopt},
        {"{} // comment", std::nullopt},
        {R"({"sessionId":1,})", std::nullopt},
        {"\"\xFF\"", std::nullopt},
        // The record of the wrong kind.
        {"[]", std::nullopt},
        {R"("text")", std::nullopt},
        {"12", std::nullopt},
        {"true", std::nullopt},
        // A value of the wrong kind fails whatever the other keys hold.
        {R"({"areaId":1,"sessionId":2})", std::nullopt},
        {R"({"areaId":true})", std::nullopt},
        {R"({"areaId":["a"]})", std::nullopt},
        {R"({"areaId":{}})", std::nullopt},
        {R"({"sessionId":"12"})", std::nullopt},
        {R"({"SESSIONID":"12","areaId":"ok"})", std::nullopt},
        {R"({"subTransactionId":false})", std::nullopt},
        {R"({"subTransactionId":[1]})", std::nullopt},
        {R"({"subTransactionId":{"v":1}})", std::nullopt},
        {R"({"sessionId":1.0})", std::nullopt},
        {R"({"sessionId":1.5})", std::nullopt},
        {R"({"sessionId":1e2})", std::nullopt},
        {R"({"sessionId":1E0})", std::nullopt},
        {R"({"sessionId":2147483648})", std::nullopt},
        {R"({"sessionId":-2147483649})", std::nullopt},
        {R"({"sessionId":18446744073709551615})", std::nullopt},
        {R"({"sessionId":123456789012345678901234})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = decodeSubTransaction(c.json);
        // On a mismatch the trace shows whichever exists: the decoded area id or the error
        // message.
        ASSERT_EQ(decoded.has_value(), c.record.has_value())
            << c.json << " -> " << (decoded ? decoded->AreaID : decoded.error().message);
        if (decoded) {
            EXPECT_EQ(decoded->AreaID, c.record->AreaID) << c.json;
            EXPECT_EQ(decoded->SessionID, c.record->SessionID) << c.json;
            EXPECT_EQ(decoded->SubTransactionID, c.record->SubTransactionID) << c.json;
        } else {
            EXPECT_FALSE(decoded.error().message.empty()) << c.json;
        }
    }
}

// All three temp variables point at one folder, whichever the platform reads. Each name is the
// prefix plus nine digits, 17 characters in all, and twenty creations must give twenty distinct
// names. Each file accepts a write and a close and reads back what was written.
TEST(ReceiptTempFile, NewPrivateFileWithRandomName) {
    testing::TempDir tmp;
    testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    testing::ScopedEnv tmpWin("TMP", tmp.path().string());
    testing::ScopedEnv tempWin("TEMP", tmp.path().string());

    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        auto file = platform::TempFile::create("QPS_PDF_");
        ASSERT_TRUE(file) << file.error().message;
        const fs::path path(file->path());
        EXPECT_TRUE(fs::equivalent(path.parent_path(), tmp.path())) << path;
        const std::string name = path.filename().string();
        ASSERT_EQ(name.size(), 17u) << name;
        EXPECT_EQ(name.substr(0, 8), "QPS_PDF_");
        EXPECT_EQ(name.find_first_not_of("0123456789", 8), std::string::npos) << name;
        names.insert(name);
        EXPECT_FALSE(file->write("abc"));
        EXPECT_FALSE(file->close());
        EXPECT_EQ(testing::ReadFile(path), "abc");
    }
    EXPECT_EQ(names.size(), 20u);
    // removeFile returns an empty value on success; removing the same file again reports an error.
    EXPECT_FALSE(platform::removeFile(tmp.file(*names.begin())));
    EXPECT_FALSE(fs::exists(tmp.path() / *names.begin()));
    EXPECT_TRUE(platform::removeFile(tmp.file(*names.begin())));
}

// A server with the fake viewer in its working directory, a temporary folder
// of its own and a fake receipt service.
class Receipts : public ::testing::Test {
protected:
    // Fields are built in declaration order: the TempDirs first, then the directory and
    // environment switches, then the service, the printers and the server. served comes before
    // service, whose handler returns a copy of it on each request, so tests change the reply by
    // assigning to served.
    Receipts()
        : cwd_(work.path()),
          path_("PATH", empty.path().string()),
          tmpdir_("TMPDIR", tmp.path().string()),
          tmp_("TMP", tmp.path().string()),
          temp_("TEMP", tmp.path().string()) {
        // PATH points at an empty folder, so only this working-directory copy of the viewer can be
        // found.
        fs::copy_file(testing::FakeViewer(), work.path() / "spdf.exe");
        server.SetLogOutput(log);
    }

    // Sets the host to the fake service and asks for the receipt.
    Reply print(const std::string& data) {
        // The host is set again on every call and must succeed; the print command then receives
        // the record as its data.
        EXPECT_TRUE(server.dispatchCommand("/setreceiptshost", service.HostPort(), "").ok);
        return server.dispatchCommand("/printsubtransaction", data, "");
    }
    std::vector<fs::path> tempFiles() const {
        std::vector<fs::path> files;
        // Every entry in the temp folder, used to see which downloads were left behind.
        for (const auto& entry : fs::directory_iterator(tmp.path())) files.push_back(entry.path());
        return files;
    }
    std::vector<std::vector<std::string>> viewerCalls() const { return testing::ViewerCalls(work.path()); }

    testing::TempDir work, empty, tmp;
    testing::ScopedWorkingDirectory cwd_;
    testing::ScopedEnv path_, tmpdir_, tmp_, temp_;
    // The default reply is 600 bytes, above the 512-byte threshold, so a plain print succeeds.
    FakeReply served = FakeReply::Text(200, body(600));
    FakeHttpServer service{[this](const FakeRequest&) { return served; }};
    hosts::Hosts noHosts{{}};
    workstation::Workstation workstation{{}, noHosts};
    dirprinter::DirPrinter dirPrinter;
    pdfprinter::PdfPrinter pdfPrinter;
    Server server{dirPrinter, pdfPrinter, workstation};
    Recorder log;
};

// The setreceiptshost command replies with a fixed text, and its third argument has no effect on
// that reply. An empty host is refused and the previous host stays, though the attempt is still
// logged.
TEST_F(Receipts, SetReceiptsHostLogsAndRefusesTheEmptyHost) {
    auto reply = server.dispatchCommand("/setreceiptshost", "backend:8080", "ignored");
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "l'host per il rendering delle ricevute è stato impostato");
    reply = server.dispatchCommand("/setreceiptshost", "", "");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "server.setReceiptsHost: l'host specificato non è valido");
    EXPECT_EQ(server.ReceiptsHost(), "backend:8080");
    // Stored as given: it is checked only when a receipt is asked for.
    EXPECT_FALSE(server.SetReceiptsHost(" a b/c "));
    EXPECT_EQ(server.ReceiptsHost(), " a b/c ");
    // Only dispatchCommand writes the "elaborazione del comando" line; the direct SetReceiptsHost
    // call logs just the host line.
    EXPECT_EQ(log.text,
              "server      : elaborazione del comando '/setreceiptshost'\n"
              "server      : impostazione dell'host per il rendering delle ricevute su: 'backend:8080'\n"
              "server      : elaborazione del comando '/setreceiptshost'\n"
              "server      : impostazione dell'host per il rendering delle ricevute su: ''\n"
              "server      : impostazione dell'host per il rendering delle ricevute su: ' a b/c '\n");
    const std::string info = server.buildInfo("V");
    // The info string lists the command names in sorted order after the given prefix.
    EXPECT_EQ(info, "V - comandi supportati: ping,print,printsubtransaction,quit,readposid,setprnpath,setreceiptshost,writefile");
}

// The 512-byte rule, whatever the status, and bodies as the client undoes them.
TEST_F(Receipts, BodiesOfAtLeast512BytesArePrinted) {
    // content is both what the temp file holds and, for an unprinted case, the reply text, because
    // the body is returned as the error.
    struct Case {
        std::string name;
        FakeReply reply;
        std::string content;  // what the file holds once downloaded
        bool printed;
    };
    // The expected content is the decoded 5000 bytes, so the client undoes the gzip encoding
    // before the size rule is applied.
    auto gzipped = FakeReply::Text(200, gzip(body(5000)));
    gzipped.headers.emplace_back("Content-Encoding", "gzip");
    // Exactly 512 bytes sent with chunked coding checks the boundary after the chunks are
    // reassembled.
    auto chunked = FakeReply::Text(200, body(512));
    chunked.chunked = true;
    const std::vector<Case> cases = {
        {"404 page of 600 bytes", FakeReply::Text(404, body(600)), body(600), true},
        {"512 bytes", FakeReply::Text(200, body(512)), body(512), true},
        {"512 bytes chunked", chunked, body(512), true},
        {"gzip", gzipped, body(5000), true},
        {"511 bytes", FakeReply::Text(200, body(511)), body(511), false},
        {"empty", FakeReply::Text(200, ""), "", false},
        {"short error page", FakeReply::Text(500, "Sessione scaduta\r\n"), "Sessione scaduta\r\n", false},
    };
    // The viewer log accumulates across cases, so this counts how many runs should exist so far.
    std::size_t calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temp folder is emptied first, so left shows only what this case leaves.
        for (const auto& file : tempFiles()) fs::remove(file);
        served = c.reply;
        const Reply result = print(R"({"areaId":"A","sessionId":1,"subTransactionId":2})");
        const auto left = tempFiles();
        // When printed, the reply is OK with empty text, the temp file is gone, and one more
        // viewer run saw the content. When not printed, the reply fails with the body as its text,
        // and the file stays holding that body.
        if (c.printed) {
            EXPECT_TRUE(result.ok) << result.text;
            EXPECT_EQ(result.text, "");
            EXPECT_TRUE(left.empty());
            ASSERT_EQ(viewerCalls().size(), ++calls);
            EXPECT_EQ(testing::ViewerPrinted(work.path()).back(), c.content);
            // The last argument of the viewer run is the downloaded file, which must be a QPS_PDF_
            // file in the temp folder.
            const fs::path printed = viewerCalls().back().back();
            EXPECT_TRUE(fs::equivalent(printed.parent_path(), tmp.path())) << printed;
            EXPECT_EQ(printed.filename().string().substr(0, 8), "QPS_PDF_");
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.text, c.content);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(testing::ReadFile(left.front()), c.content);
            EXPECT_EQ(viewerCalls().size(), calls);
        }
    }
}

// The record's fields go out as AreaId, SessionId and SubTransactionId, in that order, in a GET
// query with no body. Missing fields are sent as an empty string or 0.
TEST_F(Receipts, RequestCarriesTheRecordAsQuery) {
    struct Case {
        std::string json;
        std::string query;  // as sent
    };
    const std::vector<Case> cases = {
        {R"({"areaId":"Cassa1","sessionId":12,"subTransactionId":-7})",
         "AreaId=Cassa1&SessionId=12&SubTransactionId=-7"},
        {"{}", "AreaId=&SessionId=0&SubTransactionId=0"},
        {R"({"AREAID":"X9","SessionID":-2147483648})", "AreaId=X9&SessionId=-2147483648&SubTransactionId=0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(print(c.json).ok) << c.json;
        const FakeRequest request = service.Requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, kReceiptPath);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.body, "");
    }
}

// Whatever the area id holds, a form decoder reads back exactly it and no
// key of its own.
TEST_F(Receipts, AreaIdArrivesIntact) {
    // The value mixes characters that are special in URLs and form encoding (& = # + % space / ?
    // ;), non-ASCII text and an already-escaped sequence. Decoding the query must give back
    // exactly three pairs.
    const std::string area = "a&b=c#d+e%f g/h?i;j è 東京 %2B";
    ASSERT_TRUE(print(R"({"areaId":"a&b=c#d+e%f g/h?i;j è 東京 %2B","sessionId":5,"subTransactionId":6})").ok);
    const auto request = service.Requests().back();
    EXPECT_EQ(request.path, kReceiptPath);
    EXPECT_EQ(formPairs(request.query), (Query{{"AreaId", area}, {"SessionId", "5"}, {"SubTransactionId", "6"}}))
        << request.query;
}

TEST_F(Receipts, RedirectIsFollowed) {
    // The receipt path answers with a redirect to another path that carries its own query; every
    // other path returns a 700-byte body.
    FakeHttpServer moved([](const FakeRequest& r) {
        if (r.path == kReceiptPath) return FakeReply::Redirect(302, "/rendered/receipt.pdf?id=1");
        return FakeReply::Text(200, body(700));
    });
    ASSERT_FALSE(server.SetReceiptsHost(moved.HostPort()));
    const Reply result = server.printSubTransaction(R"({"areaId":"A"})", "");
    EXPECT_TRUE(result.ok) << result.text;
    // Count matches on the path alone, so the ?id=1 query of the redirect target is not part of
    // it.
    EXPECT_EQ(moved.Count("/rendered/receipt.pdf"), 1);
    EXPECT_EQ(testing::ViewerPrinted(work.path()), std::vector<std::string>{body(700)});
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(Receipts, HostNameWithPort) {
    // The host is given by name, and the Host header must carry that name and port unchanged.
    ASSERT_FALSE(server.SetReceiptsHost("localhost:" + std::to_string(service.Port())));
    const Reply result = server.printSubTransaction("{}", "");
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_EQ(service.Count(kReceiptPath), 1);
    EXPECT_EQ(service.Requests().back().header("Host"), "localhost:" + std::to_string(service.Port()));
}

// Nothing is sent, and no viewer runs, unless the record decodes and a host
// of the right form is set.
TEST_F(Receipts, RefusedBeforeAnythingIsSent) {
    // With no host set, the print is refused with kNotConfigured and no temp file is created.
    auto result = server.printSubTransaction("{}", "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, kNotConfigured);
    EXPECT_TRUE(tempFiles().empty());

    ASSERT_FALSE(server.SetReceiptsHost(service.HostPort()));
    // Records that fail to decode are each refused with a message, before any temp file is made.
    for (const char* data : {R"({"sessionId":"12"})", "", "[1]", R"({"areaId":7})"}) {
        result = server.printSubTransaction(data, "");
        EXPECT_FALSE(result.ok) << data;
        EXPECT_FALSE(result.text.empty()) << data;
    }
    EXPECT_TRUE(tempFiles().empty());

    // Each of these, pasted into a URL, would reach the service with a path
    // or query of its own choosing.
    const std::string hostPort = service.HostPort();
    // Each host adds a path, query, fragment, user info, a blank or a backslash. SetReceiptsHost
    // stores each one, but the print refuses it with "invalid host".
    for (const std::string& host : {hostPort + "/evil", hostPort + "?AreaId=x", hostPort + "#x", "x@" + hostPort,
                                   hostPort + " ", "127.0.0.1:" + std::to_string(service.Port()) + "\\x",
                                   hostPort + "/Ajax/GenerateReceipt.ashx?AreaId=other&"}) {
        ASSERT_FALSE(server.SetReceiptsHost(host));
        result = server.printSubTransaction(R"({"areaId":"A"})", "");
        EXPECT_FALSE(result.ok) << host;
        EXPECT_NE(result.text.find("invalid host"), std::string::npos) << host << ": " << result.text;
    }
    // The service and viewer logs are never cleared, so these checks cover every refusal above.
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_TRUE(viewerCalls().empty());
}

TEST_F(Receipts, FailuresAfterTheDownloadLeaveTheFile) {
    // A viewer exit of 1 fails the print with "exit status 1", while the downloaded 4096 bytes
    // stay in the temp file.
    testing::WriteFile(work.path() / "spdf-exit.txt", "1");
    served = FakeReply::Text(200, body(4096));
    auto result = print("{}");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "exit status 1");
    ASSERT_EQ(tempFiles().size(), 1u);
    EXPECT_EQ(testing::ReadFile(tempFiles().front()), body(4096));

    // A refused connection: the client's error, and the file stays empty.
    fs::remove(tempFiles().front());
    std::string closedHost;
    {
        // Leaving the block destroys this server, so its host:port is no longer served when
        // closedHost is used.
        FakeHttpServer gone([](const FakeRequest&) { return FakeReply::Text(200, ""); });
        closedHost = gone.HostPort();
    }
    ASSERT_FALSE(server.SetReceiptsHost(closedHost));
    result = server.printSubTransaction("{}", "");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.text.empty());
    ASSERT_EQ(tempFiles().size(), 1u);
    // The temp file exists before the connection is attempted, so it is left behind empty.
    EXPECT_EQ(fs::file_size(tempFiles().front()), 0u);

    // A body cut short: what arrived stays.
    ASSERT_FALSE(server.SetReceiptsHost(service.HostPort()));
    fs::remove(tempFiles().front());
    // The header promises 100000 bytes but only 2000 follow; the print fails and those 2000 bytes
    // are kept.
    served = FakeReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body(2000));
    result = server.printSubTransaction("{}", "");
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(tempFiles().size(), 1u);
    EXPECT_EQ(testing::ReadFile(tempFiles().front()), body(2000));
    // Only the first case reached the viewer; neither download failure ran it.
    EXPECT_EQ(viewerCalls().size(), 1u);
}

TEST_F(Receipts, DownloadReceiptReturnsThePathAndKeepsTheFile) {
    ASSERT_FALSE(server.SetReceiptsHost(service.HostPort()));
    // downloadReceipt returns the temp path without printing or deleting the file.
    auto path = server.downloadReceipt("A", 1, 2);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(testing::ReadFile(*path), body(600));
#ifndef _WIN32
    // Masking with perms::all drops special bits; the file must be readable and writable by its
    // owner only.
    EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

}  // namespace
}  // namespace qel::server
