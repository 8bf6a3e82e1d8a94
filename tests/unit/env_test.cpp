/*
 * Checks how environment references in paths are expanded, and the workstation's browser lookup
 * that depends on that expansion. The ExpandEnv tests call platform::expandEnv two ways: with a
 * lookup callback over a fixed map, and with the real process environment. The FindBrowser fixture
 * builds a Workstation from a list of browser candidates. It creates empty files in a temporary
 * folder to decide which candidates exist, then checks that findBrowser returns the first
 * candidate present after expansion. Client stop/start messages, their log output and the sign-in
 * URL are checked as exact strings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "fakes.hpp"
#include "platform/env.hpp"
#include "workstation/workstation.hpp"

namespace qel {
namespace {

TEST(ExpandEnv, ReplacesBothFormsAndLeavesOtherDollarsAlone) {
    // std::less<> makes the map transparent, so find accepts the std::string_view passed to the
    // lookup without building a std::string.
    const std::map<std::string, std::string, std::less<>> vars = {
        {"LOCALAPPDATA", R"(C:\Users\cassa\AppData\Local)"},
        {"PROGRAMFILES", R"(C:\Program Files)"},
        {"EMPTY", ""},
        {"A_1", "uno"},
    };
    // The lookup returns nullopt for any name absent from the map, and expandEnv turns that into
    // empty text, as the UNSET cases expect.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    // A bare "$" reads the longest run of name characters, so "$A_1x" looks up A_1x, which is
    // unset and expands to nothing, while braces end the name early ("${A_1}x" gives "unox"). In
    // "$$A_1" the first dollar is followed by no name character, so it is kept and the second one
    // expands; an unclosed or empty brace pair is kept as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"($LOCALAPPDATA\Google\Chrome\Application\Chrome.exe)",
         R"(C:\Users\cassa\AppData\Local\Google\Chrome\Application\Chrome.exe)"},
        {R"(${PROGRAMFILES}\Mozilla Firefox\firefox.exe)", R"(C:\Program Files\Mozilla Firefox\firefox.exe)"},
        // An unset variable gives empty text: the path starts at the root.
        {R"($UNSET\Google\Chrome.exe)", R"(\Google\Chrome.exe)"},
        {"${UNSET}", ""},
        {"$EMPTY/x", "/x"},
        // The name runs over letters, digits and "_" only.
        {"$A_1-x", "uno-x"},
        {"$A_1x", ""},
        {"${A_1}x", "unox"},
        {"$A_1$A_1", "unouno"},
        // Not references: kept as written.
        {"costo 5$", "costo 5$"},
        {"$ A_1", "$ A_1"},
        {"$$A_1", "$uno"},
        {"${A_1", "${A_1"},
        {"${}", "${}"},
        {R"(C:\Nuvelstrak\Portable\nuvelstrak.exe)", R"(C:\Nuvelstrak\Portable\nuvelstrak.exe)"},
        {"", ""},
    };
    // Streaming the input into the failure message names the case that failed inside the loop.
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::expandEnv(in, lookup), out) << in;
}

TEST(ExpandEnv, ReadsTheProcessEnvironment) {
    // With no lookup argument, expandEnv reads the process environment, so the test sets its own
    // variable through ScopedEnv rather than relying on one that already exists.
    testing::ScopedEnv set("QEL_TEST_BROWSER_HOME", "/opt/browser");
    EXPECT_EQ(platform::expandEnv("$QEL_TEST_BROWSER_HOME/bin"), "/opt/browser/bin");
    // An unset name in braces still counts as a reference and expands to empty, which leaves only
    // "/bin".
    EXPECT_EQ(platform::expandEnv("${QEL_TEST_UNSET_NAME_X}/bin"), "/bin");
    // Windows matches names in any letter case; POSIX names are exact.
#ifdef _WIN32
    EXPECT_EQ(platform::expandEnv("${qel_test_browser_home}"), "/opt/browser");
#else
    // On POSIX the lower-case spelling is a different, unset name, so the reference becomes empty.
    EXPECT_EQ(platform::expandEnv("${qel_test_browser_home}"), "");
#endif
}

// Appends each written line to text with no separator, so the expected log includes each line's
// own trailing newline and can be compared as one string.
class Recorder : public common::Writer {
public:
    void Write(std::string_view line) override { text += line; }
    std::string text;
};

class FindBrowser : public ::testing::Test {
protected:
    // Only the browser list is configured, and the host table is empty, so each test controls
    // findBrowser entirely through the candidates it passes.
    workstation::Workstation make(std::vector<std::string> browsers) {
        return workstation::Workstation({.browsers = std::move(browsers)}, noHosts);
    }
    // Creates an empty file so the candidate exists on disk, and returns its full path for use as
    // a candidate or as an expected result.
    std::string present(const std::string& name) {
        testing::WriteFile(dir.path() / name, "");
        return dir.file(name);
    }
    testing::TempDir dir;
    // An empty VersionTable gives a Hosts object with no version codes.
    const hosts::Hosts noHosts{hosts::VersionTable{}};
};

// The same path whichever separators it was written with.
std::string normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

TEST_F(FindBrowser, TakesTheFirstCandidateThatIsPresent) {
    testing::ScopedEnv home("QEL_TEST_BROWSERS", dir.path().string());
    const std::string portable = present("portable.exe");
    const std::string chrome = present("chrome.exe");
    const std::string firefox = present("firefox.exe");
    const std::string missing = dir.file("mancante.exe");
    const std::string chromeRef = "$QEL_TEST_BROWSERS/chrome.exe";
    const std::string firefoxRef = "${QEL_TEST_BROWSERS}/firefox.exe";

    // The first candidate wins even though the two later ones exist as well.
    EXPECT_EQ(normal(make({portable, chromeRef, firefoxRef}).findBrowser().value_or("")), normal(portable));
    // The missing first entry is skipped; chromeRef expands through QEL_TEST_BROWSERS to the
    // temporary folder, where chrome.exe exists.
    EXPECT_EQ(normal(make({missing, chromeRef, firefoxRef}).findBrowser().value_or("")), normal(chrome));
    // The unset variable turns the second candidate into "/chrome.exe" at the root, which is
    // absent, so the lookup moves on to firefox.
    EXPECT_EQ(normal(make({missing, "$QEL_TEST_UNSET_NAME_X/chrome.exe", firefoxRef}).findBrowser().value_or("")), normal(firefox));
    // A candidate inside a folder that does not exist is absent too.
    EXPECT_EQ(normal(make({dir.file("manca/portable.exe"), firefox}).findBrowser().value_or("")), normal(firefox));

    // When no candidate is present the result holds an error with a fixed message rather than an
    // empty path.
    auto none = make({missing, "$QEL_TEST_UNSET_NAME_X/chrome.exe"}).findBrowser();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "nessun browser trovato");
    // An empty candidate list also fails.
    EXPECT_FALSE(make({}).findBrowser());
}

// The Windows candidates as built in, with LOCALAPPDATA unset (a service
// account has none): that candidate is simply absent and the next one wins.
TEST_F(FindBrowser, UnsetLocalAppDataSkipsThatCandidate) {
    // Passing std::nullopt removes LOCALAPPDATA from the environment instead of setting it to
    // empty text.
    testing::ScopedEnv noLocal("LOCALAPPDATA", std::nullopt);
    testing::ScopedEnv programFiles("PROGRAMFILES", dir.path().string());
    // The subfolder must exist before present writes a file into it.
    std::filesystem::create_directories(dir.path() / "Mozilla Firefox");
    const std::string firefox = present("Mozilla Firefox/firefox.exe");
    auto found = make({dir.file("Nuvelstrak/Portable/nuvelstrak.exe"),
                       "$LOCALAPPDATA/Google/Chrome/Application/Chrome.exe",
                       "$PROGRAMFILES/Mozilla Firefox/firefox.exe"})
                     .findBrowser();
    ASSERT_TRUE(found) << found.error().message;
    // Confirms that LOCALAPPDATA is really unset in this process, so the Chrome candidate expanded
    // to a root path.
    EXPECT_EQ(platform::expandEnv("$LOCALAPPDATA"), "");
    // equivalent compares the files on disk, so differences in separators or spelling between the
    // returned string and the expected one do not matter.
    EXPECT_TRUE(std::filesystem::equivalent(*found, firefox)) << *found;
}

TEST_F(FindBrowser, StopClientWithoutAClientFailsAndStartClientWithoutABrowserStartsNothing) {
    auto ws = make({dir.file("mancante.exe")});
    Recorder log;
    ws.SetLogOutput(log);
    // StopClient returns an optional failure, so a truthy result here is the error; the stop line
    // is logged before the missing client is detected.
    auto stopped = ws.StopClient();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->message, "impossibile arrestare il client: il client non è in esecuzione");
    EXPECT_EQ(log.text, "workstation : arresto del browser\n");

    // StartClient writes the same stop line to the log again before reporting that no browser was
    // found, so the log ends up holding it twice.
    auto started = ws.StartClient("fisc");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->message, "nessun browser trovato");
    EXPECT_EQ(log.text, "workstation : arresto del browser\nworkstation : arresto del browser\n");
}

TEST(SignInURL, PutsTheHostIntoThePage) {
    EXPECT_EQ(workstation::signInURL("fisc1.nuvelstrak.example"),
              "http://fisc1.nuvelstrak.example/autentica.asp?usaqps=1");
    EXPECT_EQ(workstation::signInURL("127.0.0.1:8080"), "http://127.0.0.1:8080/autentica.asp?usaqps=1");
}

}  // namespace
}  // namespace qel
