/*
 * Runs the program with its dependencies left as they are and two fake download sources, and
 * checks how iv.exe and spdf.exe are checked and fetched before start-up. Each source answers HEAD
 * with a set status and Last-Modified headers, and GET with a set reply. The program asks the
 * sources in order by HEAD, downloads a file by GET when it is missing or the source's copy is
 * newer, and tries the next source when a download fails. A missing file that no source provides
 * ends the run with status 3. A present file dated after 2000 stands even when both sources fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "http/date.hpp"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// kNoon is the date the sources report, and k2001 is an older file date.
const system_clock::time_point kNoon = sys_days(2024y / May / 10) + 12h;
const system_clock::time_point k2001 = sys_days(2001y / January / 1);
constexpr auto kOld = "old copy\n";
constexpr auto kNew = "fresh copy\n";

// Builds the server path a file is requested under, below kDownloadBase.
std::string path(const std::string& file) { return std::string(kDownloadBase) + "/" + file; }

// A download source: HEAD answers with the given status and dates, GET with reply.
FakeHttpServer source(int headStatus, std::vector<std::string> dates, FakeReply get = FakeReply::Text(200, kNew)) {
    // Captures by value, so the handler outlives the arguments. Every request other than HEAD gets
    // `get`.
    return FakeHttpServer([=](const FakeRequest& request) {
        if (request.method != "HEAD") return get;
        FakeReply reply = FakeReply::Text(headStatus, "");
        // Adds one header per date. An empty list sends none, so the date cannot be read.
        for (const auto& date : dates) reply.headers.emplace_back("Last-Modified", date);
        return reply;
    });
}

std::vector<std::pair<std::string, std::string>> ports(const FakeHttpServer& first, const FakeHttpServer& second) {
    return {{"QEL_E2E_DOWNLOAD_PORT_1", std::to_string(first.Port())},
            {"QEL_E2E_DOWNLOAD_PORT_2", std::to_string(second.Port())}};
}

void putFile(const TempDir& dir, const std::string& name, const std::string& text, system_clock::time_point when) {
    WriteFile(dir.path() / name, text);
    // Converts through file_clock::from_sys because last_write_time takes the file clock.
    fs::last_write_time(dir.path() / name, file_clock::from_sys(when));
}

// True on any reply at all, whatever its status.
bool answers(std::uint16_t port) { return Fetch(port, HttpRequest{}).has_value(); }

// Names in the folder beyond the program's own files and the support files.
std::vector<std::string> strays(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("qelprnsrv") && name != "iv.exe" && name != "spdf.exe") found.push_back(name);
    }
    return found;
}

TEST(Updater, AMissingFileComesFromTheFirstSourceAndTheSecondIsAskedByHeadOnly) {
    TempDir dir;
    Program program(dir, "qelprnsrv", Dependencies::AsTheyAre);
    // Dated now, later than the sources' date, so each source is asked only by HEAD and nothing is
    // downloaded.
    putFile(dir, "spdf.exe", kOld, system_clock::now());
    auto first = source(200, {http::FormatHttpDate(kNoon)});
    auto second = source(200, {http::FormatHttpDate(kNoon)});
    const auto port = FreePort();
    program.Start({"-port", std::to_string(port)}, port, ports(first, second));

    EXPECT_EQ(ReadFile(dir.path() / "iv.exe"), kNew);
    EXPECT_EQ(first.Count(path("iv.exe")), 2);   // HEAD, GET
    EXPECT_EQ(second.Count(path("iv.exe")), 1);  // HEAD: the fresh copy is newer
    EXPECT_EQ(first.Count(path("spdf.exe")), 1);
    EXPECT_EQ(second.Count(path("spdf.exe")), 1);
    EXPECT_EQ(ReadFile(dir.path() / "spdf.exe"), kOld);

    // The first lines after a normal start.
    const std::string log = program.Log();
    EXPECT_TRUE(log.starts_with("main        : aggiornamento dipendenze avviato\n"
                                "main        : aggiornamento dipendenze terminato con successo\n"
                                "dirprinter  : impostazione del percorso di stampa su 'ticket.prn'\n"
                                "server      : avvio e collegamento sulla porta " +
                                std::to_string(port) + "\n"))
        << log;
    // Closed input ends the program, with status 0.
    program.CloseInput();
    EXPECT_EQ(program.Wait(), 0);
}

TEST(Updater, AMissingFileWithBothSourcesUnreachableEndsWithStatusThree) {
    TempDir dir;
    Program program(dir, "qelprnsrv", Dependencies::AsTheyAre);
    const auto port = FreePort();
    // With no port variables set, both sources use their default ports.
    program.Start({"-port", std::to_string(port)});  // the twin's default download ports refuse
    EXPECT_EQ(program.Wait(), 3);
    // The server never starts after the failed update.
    EXPECT_FALSE(answers(port));

    const std::string url1 = "http://127.0.0.1:" + std::to_string(kDefaultDownloadPort1) + path("iv.exe");
    const std::string url2 = "http://127.0.0.1:" + std::to_string(kDefaultDownloadPort2) + path("iv.exe");
    const std::string log = program.Log();
    const std::string head = "main        : aggiornamento dipendenze avviato\n"
                             "main        : impossibile verificare/aggiornare i file richiesti: "
                             "impossibile verificare/aggiornare il file 'iv.exe':\n"
                             " - il file 'iv.exe' non è presente e non è possibile recuperarlo: Head \"" + url1 + "\": ";
    EXPECT_TRUE(log.starts_with(head)) << log;
    const auto second = log.find("\n - il file 'iv.exe' non è presente e non è possibile recuperarlo: Head \"" + url2 + "\": ");
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;  // two report lines and the closing line feed
    EXPECT_EQ(log.find("successo"), std::string::npos);
    // The update stops at iv.exe, so spdf.exe is never checked.
    EXPECT_EQ(log.find("spdf.exe"), std::string::npos);
    EXPECT_EQ(program.Stderr(), log);
}

TEST(Updater, APresentFileAfter2000WithBothSourcesUnreachableStartsNormally) {
    TempDir dir;
    Program program(dir, "qelprnsrv", Dependencies::AsTheyAre);
    putFile(dir, "iv.exe", kOld, k2001);
    putFile(dir, "spdf.exe", kOld, k2001);
    const auto port = FreePort();
    program.Start({"-port", std::to_string(port)}, port);
    EXPECT_EQ(ReadFile(dir.path() / "iv.exe"), kOld);
    // The old copy keeps its date, so nothing rewrote it.
    EXPECT_EQ(fs::last_write_time(dir.path() / "iv.exe"), file_clock::from_sys(k2001));
    program.CloseInput();
    EXPECT_EQ(program.Wait(), 0);
}

TEST(Updater, ASourceWithoutUsableAnswerFailsWithItsOwnText) {
    // Both 204 and 304 are reported as an inaccessible source. The second source sends no date,
    // which is reported as an unreadable modification date.
    for (const int status : {204, 304}) {
        SCOPED_TRACE(status);
        TempDir dir;
        Program program(dir, "qelprnsrv", Dependencies::AsTheyAre);
        auto first = source(status, {http::FormatHttpDate(kNoon)});
        auto second = source(200, {});
        program.Start({}, std::nullopt, ports(first, second));
        EXPECT_EQ(program.Wait(), 3);
        const std::string log = program.Log();
        const std::string lines =
            "il file 'iv.exe':\n"
            " - il file 'iv.exe' non è presente e non è possibile recuperarlo: impossibile accedere a '" +
            first.Url(path("iv.exe")) +
            "'\n"
            " - il file 'iv.exe' non è presente e non è possibile recuperarlo: "
            "impossibile leggere la data di modifica di '" +
            second.Url(path("iv.exe")) + "'\n";
        EXPECT_TRUE(log.ends_with(lines)) << log;
        EXPECT_EQ(first.Count(path("iv.exe")), 1);
        EXPECT_EQ(second.Count(path("iv.exe")), 1);
        // The run ends at iv.exe, so no source is asked about spdf.exe.
        EXPECT_EQ(first.Count(path("spdf.exe")) + second.Count(path("spdf.exe")), 0);
    }
}

TEST(Updater, AFailedGetLeavesTheFileToTheOtherSource) {
    TempDir dir;
    Program program(dir, "qelprnsrv", Dependencies::AsTheyAre);
    putFile(dir, "iv.exe", kOld, k2001);
    putFile(dir, "spdf.exe", kOld, system_clock::now());
    // The first source reports a newer copy but its GET fails with 404, so the second source gets
    // its own HEAD and GET.
    auto first = source(200, {http::FormatHttpDate(kNoon)}, FakeReply::Text(404, "not here"));
    auto second = source(200, {http::FormatHttpDate(kNoon)});
    const auto port = FreePort();
    program.Start({"-port", std::to_string(port)}, port, ports(first, second));
    EXPECT_EQ(ReadFile(dir.path() / "iv.exe"), kNew);
    EXPECT_EQ(first.Count(path("iv.exe")), 2);
    EXPECT_EQ(second.Count(path("iv.exe")), 2);
    program.CloseInput();
    EXPECT_EQ(program.Wait(), 0);
}

TEST(Updater, ABodyCutShortLeavesTheOldCopyIntact) {
    TempDir dir;
    Program program(dir, "qelprnsrv", Dependencies::AsTheyAre);
    putFile(dir, "iv.exe", kOld, k2001);
    putFile(dir, "spdf.exe", kOld, system_clock::now());
    auto first = source(200, {http::FormatHttpDate(kNoon)},
                        FakeReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\nthe first bytes only"));
    const auto port = FreePort();
    // The second source is the default one, which refuses: the old copy,
    // dated after 2000, stands and start-up goes on.
    program.Start({"-port", std::to_string(port)}, port, {{"QEL_E2E_DOWNLOAD_PORT_1", std::to_string(first.Port())}});
    // HEAD, then the short GET.
    EXPECT_EQ(first.Count(path("iv.exe")), 2);
    EXPECT_EQ(ReadFile(dir.path() / "iv.exe"), kOld);
    // No partial file is left in the folder.
    EXPECT_EQ(strays(dir), std::vector<std::string>{});
    program.CloseInput();
    EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace qel::testing
