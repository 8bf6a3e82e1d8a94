/*
 * Runs the program with a fake viewer standing in as spdf.exe and with a fake receipt service, and
 * checks /setreceiptshost and /printsubtransaction. The JSON record is sent as a form query to
 * GenerateReceipt.ashx, and the downloaded PDF is saved to the temporary folder, printed through
 * the viewer and removed. The fixture starts the program in its constructor, with TMPDIR, TMP and
 * TEMP all set to its own tmp folder, so leftover files can be listed. The service returns
 * whatever `reply` holds when each request arrives.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "fakes.hpp"
#include "http/form.hpp"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHostSet = "OK;l'host per il rendering delle ricevute è stato impostato";

std::string post(std::uint16_t port, const std::string& command, const std::string& data) {
    auto reply = PostForm(port, command, {{"data", data}});
    return reply ? reply->body : "(no reply)";
}

// A "%PDF-1.4\n" header padded with digits taken from each position. For example, pdf(12) is
// "%PDF-1.4\n901", and resize trims the header when n is below 9.
std::string pdf(std::size_t n) {
    std::string text = "%PDF-1.4\n";
    while (text.size() < n) text += static_cast<char>('0' + text.size() % 10);
    text.resize(n);
    return text;
}

// The twin with the fake viewer beside it and a temporary folder of its own,
// and a fake receipt service.
class ReceiptsE2E : public ::testing::Test {
protected:
    ReceiptsE2E() {
        // Over the placeholder the test folder starts with.
        fs::copy_file(FakeViewer(), dir.path() / "spdf.exe", fs::copy_options::overwrite_existing);
        fs::create_directory(tmp);
        const std::string t = tmp.string();
        // Sets all three usual temporary-folder variables, so the program lands in tmp whichever
        // one it reads.
        program.Start({"-port=" + std::to_string(port)}, port, {{"TMPDIR", t}, {"TMP", t}, {"TEMP", t}});
    }
    std::vector<fs::path> tempFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(tmp)) files.push_back(entry.path());
        return files;
    }

    TempDir dir;
    fs::path tmp = dir.path() / "tmp";
    Program program{dir};
    std::uint16_t port = FreePort();
    // 600 bytes by default, a length that the program prints.
    FakeReply reply = FakeReply::Text(200, pdf(600));
    FakeHttpServer service{[this](const FakeRequest&) { return reply; }};
};

// Request, download, viewer and removal, with an area id that only survives
// when it is escaped as a form value.
TEST_F(ReceiptsE2E, ReceiptIsDownloadedPrintedAndRemoved) {
    // Before a host is set, no request is made and the command fails.
    EXPECT_EQ(post(port, "/printsubtransaction", "{}"),
              "KO;server.downloadReceipt: l'host per il rendering delle ricevute non è stato configurato");
    EXPECT_EQ(post(port, "/setreceiptshost", service.HostPort()), kHostSet);

    // A 404 status with a 600-byte body is still printed, so the outcome rests on the body rather
    // than the status.
    reply = FakeReply::Text(404, pdf(600));
    const std::string area = "Zona & #1 = 50% + è";
    EXPECT_EQ(post(port, "/printsubtransaction",
                   R"({"AREAID":"Zona & #1 = 50% + è","sessionId":41,"subTransactionId":-3})"),
              "OK;");

    ASSERT_EQ(service.Requests().size(), 1u);
    const auto request = service.Requests().front();
    EXPECT_EQ(request.path, "/Ajax/GenerateReceipt.ashx");
    // Decoding the query must give back the area text unchanged, which holds only if "&", "#",
    // "=", "%", "+" and "è" were escaped. The JSON keys are renamed on the way.
    const auto fields = http::ParseFormBody(request.query);
    EXPECT_EQ(fields, (http::FormFields{{"AreaId", area}, {"SessionId", "41"}, {"SubTransactionId", "-3"}}))
        << request.query;

    const auto calls = ViewerCalls(dir.path());
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 4u);
    EXPECT_EQ((std::vector<std::string>{calls[0][1], calls[0][2]}),
              (std::vector<std::string>{"-silent", "-print-to-default"}));
    const fs::path printed = calls[0][3];
    EXPECT_TRUE(fs::equivalent(printed.parent_path(), tmp)) << printed;
    // rfind at position 0 tests for the prefix.
    EXPECT_EQ(printed.filename().string().rfind("QPS_PDF_", 0), 0u) << printed;
    EXPECT_EQ(ViewerPrinted(dir.path()), std::vector<std::string>{pdf(600)});
    // The temporary PDF is deleted after printing.
    EXPECT_TRUE(tempFiles().empty());

    const std::string log = program.Log();
    EXPECT_NE(log.find("server      : impostazione dell'host per il rendering delle ricevute su: '" +
                       service.HostPort() + "'\n"),
              std::string::npos)
        << log;
}

TEST_F(ReceiptsE2E, ShortBodiesAreTheServiceMessage) {
    EXPECT_EQ(post(port, "/setreceiptshost", ""), "KO;server.setReceiptsHost: l'host specificato non è valido");
    EXPECT_EQ(post(port, "/setreceiptshost", service.HostPort()), kHostSet);

    reply = FakeReply::Text(200, pdf(511));
    // A 511-byte body is taken as the service's message and returned after "KO;". The download is
    // left in tmp.
    EXPECT_EQ(post(port, "/printsubtransaction", "{}"), "KO;" + pdf(511));
    ASSERT_EQ(tempFiles().size(), 1u);
    EXPECT_EQ(ReadFile(tempFiles().front()), pdf(511));
    // Removed so that the later checks start from an empty folder.
    fs::remove(tempFiles().front());

    reply = FakeReply::Text(200, "");
    // An empty body yields "KO;" with no message.
    EXPECT_EQ(post(port, "/printsubtransaction", "{}"), "KO;");

    // A record that does not decode sends nothing.
    EXPECT_NE(post(port, "/printsubtransaction", R"({"sessionId":"1"})").rfind("KO;", 0), std::string::npos);
    // Still two requests: the failed record reached no service.
    EXPECT_EQ(service.Requests().size(), 2u);
    EXPECT_TRUE(ViewerCalls(dir.path()).empty());
}

}  // namespace
}  // namespace qel::testing
