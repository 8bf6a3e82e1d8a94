/*
 * Drives the started program over HTTP through its readposid and writefile commands, then checks
 * each reply text together with the files and log lines it leaves in the temporary folder. The
 * fixture members are declared in dependency order: the folder is built first, then the Program
 * that holds a reference to it, then the port. Destruction runs in reverse, so the process is
 * stopped before its folder is removed. SetUp prepares the output folder and then starts the
 * program on the chosen port, and every test posts only after that.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e.hpp"
#include "platform/fileio.hpp"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// The twin reads "id_cassa.txt" and writes into "qps_out_files", both in its
// working folder.
class WorkstationCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Writes do not create folders (see the "manca/" case below), so the output folder must
        // exist before any write can succeed.
        fs::create_directory(dir.path() / "qps_out_files");
        program.Start({"-port", std::to_string(port)}, port);
    }
    std::string post(const std::string& command, const std::string& data, const std::string& extra) {
        auto reply = PostForm(port, command, {{"data", data}, {"extra", extra}});
        // A lost connection becomes a string that fails the comparison, rather than dereferencing
        // an empty optional.
        if (!reply) return "<no reply>";
        EXPECT_EQ(reply->status, 200);
        return reply->body;
    }

    TempDir dir;
    Program program{dir};
    std::uint16_t port = FreePort();
};

TEST_F(WorkstationCommands, ReadPosIDRepliesWithTheNumberOrTheFailure) {
    HttpRequest get;
    get.target = "/readposid";
    auto reply = Fetch(port, get);
    ASSERT_TRUE(reply);
    // With no id file, only the prefix is checked, because the rest of the text comes from the
    // platform's open error.
    EXPECT_TRUE(reply->body.starts_with("KO;open id_cassa.txt: ")) << reply->body;

    // CRLF endings, a non-numeric first line and a leading "+007" still give 7, while " 12 " with
    // spaces around it is rejected below.
    WriteFile(dir.path() / "id_cassa.txt", "cassa\r\n+007\r\n");
    EXPECT_EQ(post("/readposid", "", ""), "OK;7");
    WriteFile(dir.path() / "id_cassa.txt", "-5\n");
    EXPECT_EQ(post("/readposid", "", ""), "OK;-5");
    WriteFile(dir.path() / "id_cassa.txt", " 12 \n");
    EXPECT_EQ(post("/readposid", "", ""), "KO;nessun id valido all'interno di 'id_cassa.txt'");
    EXPECT_NE(program.Log().find("workstation : recupero l'id della postazione\n"), std::string::npos);
}

TEST_F(WorkstationCommands, WriteFileChecksTheFieldsThenWritesIntoTheShare) {
    // With both fields empty, the path is reported, so the path is checked before the content.
    EXPECT_EQ(post("/writefile", "", ""), "KO;server.writefile: il percorso del file non è stato specificato");
    EXPECT_EQ(post("/writefile", "contenuto", ""),
              "KO;server.writefile: il percorso del file non è stato specificato");
    EXPECT_EQ(post("/writefile", "", "ricevuta.txt"),
              "KO;server.writefile: il contenuto del file non è stato specificato");
    EXPECT_FALSE(fs::exists(dir.path() / "qps_out_files" / "ricevuta.txt"));

    const std::string content = "riga 1\nriga 2 & 100% = ok\n";
    EXPECT_EQ(post("/writefile", content, "ricevuta.txt"), "OK;il file è stato creato");
    EXPECT_EQ(ReadFile(dir.path() / "qps_out_files" / "ricevuta.txt"), content);
    // The log spells the target with the platform's separator, so the expected line is built the
    // same way.
    const std::string target = std::string("qps_out_files") + platform::kPathSeparator + "ricevuta.txt";
    EXPECT_NE(program.Log().find("workstation : creato '" + target + "'\n"), std::string::npos) << program.Log();

    // A path that climbs out of the output folder is refused and nothing is written beside it.
    EXPECT_EQ(post("/writefile", "x", "../fuori.txt"),
              "KO;il percorso del file non è consentito: deve indicare un file all'interno della cartella di output");
    EXPECT_FALSE(fs::exists(dir.path() / "fuori.txt"));

    // A missing subfolder fails at open and is not created.
    auto missing = post("/writefile", "x", "manca/ricevuta.txt");
    EXPECT_TRUE(missing.starts_with("KO;open qps_out_files")) << missing;
    EXPECT_FALSE(fs::exists(dir.path() / "qps_out_files" / "manca"));
}

}  // namespace
}  // namespace qel::testing
