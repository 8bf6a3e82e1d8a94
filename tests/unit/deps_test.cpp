/*
 * Drives Updater::Fetch against fake HTTP servers, each test in a fresh working directory, and
 * checks which files it downloads, keeps or reports. Each case sets the local copy's modification
 * time and describes what the server answers to HEAD and GET. It then compares the failure text,
 * the requests made per file, the file's content afterwards, and checks that no temporary file was
 * left. A HEAD is sent first; its last Last-Modified date is compared with the local time or, for
 * a missing file, with kReferenceTime, and a GET follows only when the remote copy is newer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "deps/deps.hpp"
#include "e2e.hpp"
#include "fake_http.hpp"
#include "http/date.hpp"
#include "platform/signature.hpp"

namespace qel::deps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::FakeHttpServer;
using testing::FakeReply;
using testing::FakeRequest;

constexpr auto kBase = "/download/apps/qelprn/deps";
constexpr auto kOldContent = "old copy";
constexpr auto kNewContent = "new copy from the server";

// FormatHttpDate of kNoon has whole seconds, which the cases one millisecond either side rely on.
const Time kNoon = sys_days(2024y / May / 10) + 12h;  // a server date after the reference time

void setModified(const std::string& path, Time when) {
    // file_clock and system_clock need not share an epoch, so the time is converted before it is
    // set.
    fs::last_write_time(path, file_clock::from_sys(when));
}

// nullopt tells a missing file apart from an empty one.
std::optional<std::string> content(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    return testing::ReadFile(path);
}

// Names in the folder other than the expected ones: a leftover temporary file.
std::vector<std::string> strayFiles(const fs::path& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
    }
    return stray;
}

// Runs each test inside a fresh folder, the updater's working directory.
class Updating : public ::testing::Test {
protected:
    // Updater reads and writes its files by bare name, so each test points the working directory
    // at its own TempDir.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    // Runs before dir_ is destroyed, so the folder is no longer the working directory when it
    // goes.
    void TearDown() override { fs::current_path(previous_); }

    // A port where nothing listens: connections are refused at once.
    static std::string unreachable() { return "http://127.0.0.1:" + std::to_string(testing::FreePort()) + kBase; }

    // A fresh Updater for each use, because Files adds to its list rather than replacing it.
    static Updater updater(Settings settings = {}) { return Updater(settings, http::Client(http::ClientOptions{})); }

    testing::TempDir dir_;
    fs::path previous_;
};

// What one download source does for one file.
struct Remote {
    // false: no server is started, and the source points at a closed port.
    bool reachable = true;
    int headStatus = 200;
    // Each entry is sent as its own Last-Modified header, in order; an empty list sends none.
    std::vector<std::string> lastModified = {http::FormatHttpDate(kNoon)};
    // Returned for any request that is not a HEAD.
    std::optional<FakeReply> get = FakeReply::Text(200, kNewContent);
};

FakeHttpServer::Handler answering(const Remote& remote) {
    return [remote](const FakeRequest& request) {
        if (request.method == "HEAD") {
            FakeReply reply = FakeReply::Text(remote.headStatus, "");
            for (const auto& date : remote.lastModified) reply.headers.emplace_back("Last-Modified", date);
            return reply;
        }
        return *remote.get;
    };
}

FakeHttpServer serve(const Remote& remote) { return FakeHttpServer(answering(remote)); }

TEST_F(Updating, OutcomesForOneFileAndOneSource) {
    const std::string failed = "impossibile verificare/aggiornare i file richiesti: "
                               "impossibile verificare/aggiornare il file 'iv.exe':\n - ";
    struct Case {
        const char* name;
        std::optional<Time> local;  // nothing: the file is missing
        Remote remote;
        std::string error;          // "" for success; {url} stands for the file's URL
        bool errorIsPrefix = false; // the rest is the HTTP client's wording
        int gets = 0;
        std::optional<std::string> after;  // the file's content afterwards
    };
    // The other fields of down keep their defaults but are never used, since no server answers.
    const auto down = Remote{.reachable = false};
    const auto ref = kReferenceTime;
    // A local time just below the remote's whole-second date counts as older and one just above as
    // newer. A missing file is fetched only when the remote date is strictly after kReferenceTime.
    const std::vector<Case> cases = {
        {"missing, remote newer: downloaded", std::nullopt, {}, "", false, 1, kNewContent},
        {"missing, remote at the reference time: nothing to do", std::nullopt,
         {.lastModified = {"Sat, 01 Jan 2000 00:00:00 GMT"}}, "", false, 0, std::nullopt},
        {"missing, remote before the reference time: nothing to do", std::nullopt,
         {.lastModified = {"Fri, 31 Dec 1999 23:59:59 GMT"}}, "", false, 0, std::nullopt},
        {"missing, remote unreachable", std::nullopt, down,
         failed + "il file 'iv.exe' non è presente e non è possibile recuperarlo: Head \"{url}\": dial tcp ", true, 0,
         std::nullopt},
        {"missing, HEAD 204", std::nullopt, {.headStatus = 204},
         failed + "il file 'iv.exe' non è presente e non è possibile recuperarlo: impossibile accedere a '{url}'\n",
         false, 0, std::nullopt},
        {"missing, HEAD 304", std::nullopt, {.headStatus = 304},
         failed + "il file 'iv.exe' non è presente e non è possibile recuperarlo: impossibile accedere a '{url}'\n",
         false, 0, std::nullopt},
        {"missing, HEAD 404", std::nullopt, {.headStatus = 404},
         failed + "il file 'iv.exe' non è presente e non è possibile recuperarlo: impossibile accedere a '{url}'\n",
         false, 0, std::nullopt},
        {"missing, no Last-Modified", std::nullopt, {.lastModified = {}},
         failed +
             "il file 'iv.exe' non è presente e non è possibile recuperarlo: "
             "impossibile leggere la data di modifica di '{url}'\n",
         false, 0, std::nullopt},
        {"missing, date with a zone offset", std::nullopt, {.lastModified = {"Fri, 10 May 2024 12:00:00 +0000"}},
         failed + "il file 'iv.exe' non è presente e non è possibile recuperarlo: parsing time ", true, 0,
         std::nullopt},
        {"present, older: downloaded", kNoon - 1s, {}, "", false, 1, kNewContent},
        {"present, older by a fraction of a second: downloaded", kNoon - 1ms, {}, "", false, 1, kNewContent},
        {"present, same instant: kept", kNoon, {}, "", false, 0, kOldContent},
        {"present, newer by a fraction of a second: kept", kNoon + 1ms, {}, "", false, 0, kOldContent},
        {"present, newer: kept", kNoon + 1h, {}, "", false, 0, kOldContent},
        {"present after the reference time, remote unreachable: kept", ref + 1s, down, "", false, 0,
         kOldContent},
        {"present after the reference time, HEAD 204: kept", ref + 1s, {.headStatus = 204}, "", false, 0,
         kOldContent},
        {"present at the reference time, no Last-Modified: kept", ref, {.lastModified = {}}, "", false, 0,
         kOldContent},
        {"present before the reference time, no Last-Modified: download tried", ref - 1s, {.lastModified = {}}, "",
         false, 1, kNewContent},
        {"present before the reference time, remote unreachable: the GET fails", ref - 1s, down,
         failed + "impossibile scaricare '{url}': Get \"{url}\": dial tcp ", true, 0, kOldContent},
        {"present, older, GET 404: fails and keeps the copy", kNoon - 1h,
         {.get = FakeReply::Text(404, "no")},
         failed +
             "impossibile scaricare '{url}': impossibile scaricare il file '{url}': 404 Not Found, "
             "verrà utilizzata la versione locale\n",
         false, 1, kOldContent},
        {"two Last-Modified: the last one decides (older)", kNoon - 1h,
         {.lastModified = {http::FormatHttpDate(kNoon), http::FormatHttpDate(kNoon - 2h)}}, "", false, 0,
         kOldContent},
        {"two Last-Modified: the last one decides (newer)", kNoon - 1h,
         {.lastModified = {http::FormatHttpDate(kNoon - 2h), http::FormatHttpDate(kNoon)}}, "", false, 1,
         kNewContent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, or with the old content at the chosen time when local is
        // set.
        fs::remove("iv.exe");
        if (c.local) {
            testing::WriteFile("iv.exe", kOldContent);
            setModified("iv.exe", *c.local);
        }
        std::optional<FakeHttpServer> server;
        // Stays the closed port unless the case has a reachable remote.
        std::string source = unreachable();
        if (c.remote.reachable) {
            server.emplace(answering(c.remote));
            source = server->Url(kBase);
        }
        // The file's URL is the source plus its name, which is what the error texts quote.
        const std::string url = source + "/iv.exe";

        Updater updates = updater();
        updates.Files({"iv.exe"});
        updates.Sources({source});
        const auto failure = updates.Fetch();

        std::string expected = c.error;
        // Replaces every {url}, 5 being its length; searching again from the start ends because
        // the URL has no braces.
        for (auto at = expected.find("{url}"); at != std::string::npos; at = expected.find("{url}"))
            expected.replace(at, 5, url);
        if (expected.empty()) {
            EXPECT_FALSE(failure) << failure->message;
        } else if (!failure) {
            ADD_FAILURE() << "no failure, expected: " << expected;
        } else if (c.errorIsPrefix) {
            // Connection errors end in the HTTP client's own wording, so only the start and the
            // final newline are checked.
            EXPECT_TRUE(failure->message.starts_with(expected)) << failure->message;
            EXPECT_TRUE(failure->message.ends_with("\n")) << failure->message;
        } else {
            EXPECT_EQ(failure->message, expected);
        }
        if (server) {
            // Every reachable case makes exactly one HEAD, so the count is 1 plus the expected
            // GETs: 2 for the case where the GET returns 404.
            EXPECT_EQ(server->Count(std::string(kBase) + "/iv.exe"), 1 + c.gets);
            for (const auto& request : server->Requests()) EXPECT_TRUE(request.method == "HEAD" || request.method == "GET");
        }
        EXPECT_EQ(content("iv.exe"), c.after);
        // Any name besides iv.exe would be a download left behind under another name.
        EXPECT_EQ(strayFiles(".", {"iv.exe"}), std::vector<std::string>{});
    }
}

// Missing files are reported before missing sources: the second block gives a source and still
// gets the files message.
TEST_F(Updating, EmptyListsFailBeforeAnyRequest) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply::Text(200, ""); });
    {
        Updater updates = updater();
        const auto failure = updates.Fetch();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, "nessun file richiesto dall'applicazione");
    }
    {
        Updater updates = updater();
        updates.Sources({server.Url(kBase)});
        const auto failure = updates.Fetch();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, "nessun file richiesto dall'applicazione");
    }
    {
        Updater updates = updater();
        updates.Files({"iv.exe"});
        const auto failure = updates.Fetch();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, "nessuna fonte specificata");
    }
    // None of the three blocks sent a request.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Updating, EverySourceIsAskedAndTheFirstFailingFileEndsTheRun) {
    // first reports kNoon, which is newer than the missing files, so both are fetched from it.
    FakeHttpServer first(serve({}));
    FakeHttpServer second(serve({.lastModified = {http::FormatHttpDate(kNoon - 1h)}}));
    Updater updates = updater();
    updates.Files({"iv.exe"});
    updates.Files({"spdf.exe"});  // every call appends
    updates.Sources({first.Url(kBase), second.Url(kBase)});
    EXPECT_FALSE(updates.Fetch());
    EXPECT_EQ(testing::ReadFile("iv.exe"), kNewContent);
    EXPECT_EQ(testing::ReadFile("spdf.exe"), kNewContent);
    for (const char* name : {"/iv.exe", "/spdf.exe"}) {
        EXPECT_EQ(first.Count(std::string(kBase) + name), 2);   // HEAD and GET
        EXPECT_EQ(second.Count(std::string(kBase) + name), 1);  // HEAD only: the fresh copy is newer
    }

    // Both sources fail for the first file: one report line each, in order,
    // and the second file is never looked at.
    fs::remove("iv.exe");
    fs::remove("spdf.exe");
    // A 204 to HEAD gives the "cannot access" error for a missing file.
    FakeHttpServer refusing([](const FakeRequest&) { return FakeReply::Text(204, ""); });
    const std::string down = unreachable();
    Updater failing = updater();
    failing.Files({"iv.exe", "spdf.exe"});
    failing.Sources({down, refusing.Url(kBase)});
    const auto failure = failing.Fetch();
    ASSERT_TRUE(failure);
    const std::string head = "impossibile verificare/aggiornare i file richiesti: "
                             "impossibile verificare/aggiornare il file 'iv.exe':\n"
                             " - il file 'iv.exe' non è presente e non è possibile recuperarlo: Head \"" +
                             down + "/iv.exe\": dial tcp ";
    // The first report line ends in the client's wording, so the start and end of the report are
    // compared separately.
    EXPECT_TRUE(failure->message.starts_with(head)) << failure->message;
    const std::string tail = "\n - il file 'iv.exe' non è presente e non è possibile recuperarlo: "
                             "impossibile accedere a '" + refusing.Url(kBase) + "/iv.exe'\n";
    EXPECT_TRUE(failure->message.ends_with(tail)) << failure->message;
    // No request for spdf.exe shows that the run stopped at iv.exe.
    EXPECT_EQ(refusing.Count(std::string(kBase) + "/spdf.exe"), 0);
}

TEST_F(Updating, AFailedSourceLeavesTheFileToTheNextOne) {
    testing::WriteFile("iv.exe", kOldContent);
    setModified("iv.exe", kNoon - 1h);
    FakeHttpServer broken(serve({.get = FakeReply::Text(404, "")}));
    FakeHttpServer good(serve({}));
    Updater updates = updater();
    updates.Files({"iv.exe"});
    // The broken source's 404 on GET goes unreported because the good source then supplies the
    // file.
    updates.Sources({broken.Url(kBase), good.Url(kBase)});
    EXPECT_FALSE(updates.Fetch());
    EXPECT_EQ(testing::ReadFile("iv.exe"), kNewContent);
    // HEAD and GET on the good source.
    EXPECT_EQ(good.Count(std::string(kBase) + "/iv.exe"), 2);
}

TEST_F(Updating, ABodyCutShortLeavesTheOldCopyAndNoTemporaryFile) {
    // Promises 100000 bytes but sends far fewer, so the client sees the body end early.
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly the beginning";
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "present" : "missing");
        fs::remove("iv.exe");
        if (present) {
            testing::WriteFile("iv.exe", kOldContent);
            setModified("iv.exe", kNoon - 1h);
        }
        FakeHttpServer server([&](const FakeRequest& request) {
            if (request.method == "GET") return FakeReply::Raw(cut);
            // HEAD gets only a date header, which makes the remote newer in both the present and
            // missing cases.
            return FakeReply{.headers = {{"Last-Modified", http::FormatHttpDate(kNoon)}}};
        });
        Updater updates = updater();
        updates.Files({"iv.exe"});
        updates.Sources({server.Url(kBase)});
        const auto failure = updates.Fetch();
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->message.find("impossibile scaricare '" + server.Url(kBase) + "/iv.exe': Get "),
                  std::string::npos)
            << failure->message;
        // The old content stays, or the file stays absent: the partial body never replaces it.
        EXPECT_EQ(content("iv.exe"), present ? std::optional<std::string>(kOldContent) : std::nullopt);
        EXPECT_EQ(strayFiles(".", {"iv.exe"}), std::vector<std::string>{});
    }
}

// POSIX only: on Windows the extension makes a file executable.
TEST_F(Updating, ADownloadedFileIsExecutable) {
#ifdef _WIN32
    GTEST_SKIP() << "no execute bits on Windows";
#endif
    FakeHttpServer server(serve({}));
    Updater updates = updater();
    updates.Files({"iv.exe"});
    updates.Sources({server.Url(kBase)});
    ASSERT_FALSE(updates.Fetch());
    // Only the owner's execute bit is checked.
    EXPECT_NE(fs::status("iv.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Updating, AnUnsignedDownloadIsRefusedWhenSignaturesAreRequired) {
    testing::WriteFile("iv.exe", kOldContent);
    setModified("iv.exe", kNoon - 1h);
    // "MZ" then zeros, 512 bytes in all: shaped like a program but with no signature.
    FakeHttpServer server(serve({.get = FakeReply::Text(200, std::string("MZ") + std::string(510, '\0'))}));
    // verifySignature in Settings turns the check on for downloads.
    Updater updates = updater({.verifySignature = true});
    updates.Files({"iv.exe"});
    updates.Sources({server.Url(kBase)});
    const auto failure = updates.Fetch();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.find("non ha una firma Authenticode valida"), std::string::npos) << failure->message;
    // The refused body neither replaces the old copy nor remains as a temporary file.
    EXPECT_EQ(testing::ReadFile("iv.exe"), kOldContent);
    EXPECT_EQ(strayFiles(".", {"iv.exe"}), std::vector<std::string>{});
}

TEST_F(Updating, TheSignatureCheckRefusesUnsignedFiles) {
    testing::WriteFile("plain.exe", std::string("MZ") + std::string(1022, '\x90'));
    testing::WriteFile("text.exe", "not a program");
    // A truthy result means a refusal; an unsigned program, a file that is not a program and a
    // missing file are all refused.
    EXPECT_TRUE(platform::verifySignature("plain.exe"));
    EXPECT_TRUE(platform::verifySignature("text.exe"));
    EXPECT_TRUE(platform::verifySignature("missing.exe"));
}

}  // namespace
}  // namespace qel::deps
