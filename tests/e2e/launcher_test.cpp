/*
 * Runs the launcher as its own process, with a fake browser linked into its folder and fake
 * back-end hosts, and checks which host it probes and opens, what it does when the browser closes
 * normally or with another status, and how /quit and the console "quit" stop it. The Launcher
 * fixture owns a temporary folder, the program and a free port, and start passes up to four host
 * ports through environment variables. The tests create and remove "browser-hold" files to decide
 * when the fake browser ends, then read back its recorded calls and exit marks. Every wait polls
 * through waitFor, because the program and the browser run alongside the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "fakes.hpp"

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNotRunning = "impossibile arrestare il client: il client non è in esecuzione";

// Polls every 10 ms. The condition is checked before the deadline, so a condition that is already
// true returns at once even with a zero timeout. The 20 s default allows about 2000 polls before
// giving up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A back-end host whose answer on "/" can be switched between 200 and 503.
struct BackEnd {
    // Atomic because the server's handler reads it on its own thread while the test body switches
    // it.
    std::atomic<bool> up{true};
    // Answers every path the same way. Only requests for "/" are counted as probes.
    FakeHttpServer server{[this](const FakeRequest&) {
        return up ? FakeReply::Text(200, "pagina") : FakeReply::Text(503, "occupato");
    }};
    // The URL the launcher is expected to hand the browser when this host answers first.
    std::string signIn() const { return "http://" + server.HostPort() + "/autentica.asp?usaqps=1"; }
    int probes() const { return server.Count("/"); }
};

// The twin with the fake browser in its folder; the "fisc" hosts are the
// given ports, the others loopback ports nobody listens on.
class Launcher : public ::testing::Test {
protected:
    // Tries a hard link first and falls back to a full copy when linking fails. copy_file throws
    // if that also fails, which ends the test.
    void installBrowser() {
        const fs::path target = dir.path() / FakeBrowser().filename();
        std::error_code ec;
        fs::create_hard_link(FakeBrowser(), target, ec);
        if (ec) fs::copy_file(FakeBrowser(), target);
    }
    void hold(const std::string& name) { WriteFile(dir.path() / name, ""); }
    void release(const std::string& name) { fs::remove(dir.path() / name); }

    // Host i takes fisc[i-1], and the rest take fresh free ports with no listener. For example,
    // {a, b} gives ports 1..2 = a, b, and ports 3..4 point nowhere. The extra arguments default to
    // -startclient; passing {} starts without a browser.
    void start(std::vector<std::uint16_t> fisc, std::vector<std::string> extra = {"-startclient"}) {
        std::vector<std::pair<std::string, std::string>> env;
        for (int i = 1; i <= 4; ++i) {
            const auto hostPort = i <= static_cast<int>(fisc.size()) ? fisc[i - 1] : FreePort();
            env.emplace_back("QEL_E2E_FISC_PORT_" + std::to_string(i), std::to_string(hostPort));
        }
        std::vector<std::string> args = {"-port", std::to_string(port)};
        args.insert(args.end(), extra.begin(), extra.end());
        program.Start(args, port, env);
    }
    std::optional<HttpReply> quit() { return PostForm(port, "/quit", {}); }
    bool serving() {
        auto reply = PostForm(port, "/ping", {});
        // Counts as serving only when a reply arrived and its body starts with "OK;".
        return reply && reply->body.starts_with("OK;");
    }
    // A run that was ended by force never writes its exit mark, even once free to.
    void expectKilled(int run) {
        // Releases the hold, then waits 300 ms so that a browser still alive would have time to
        // write its mark.
        release("browser-hold");
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(BrowserExited(dir.path(), run));
    }

    TempDir dir;
    Program program{dir};
    std::uint16_t port = FreePort();
};

TEST_F(Launcher, OpensTheFirstResponsiveHostAndReopensOnlyAfterANormalClose) {
    installBrowser();
    BackEnd first, second;
    hold("browser-hold-0");
    hold("browser-hold-1");
    // Host 1 has no listener, so the first host to answer is `first` at position 2.
    start({FreePort(), first.server.Port(), second.server.Port()});

    ASSERT_TRUE(waitFor([&] { return BrowserCalls(dir.path()).size() == 1; })) << program.Log();
    auto calls = BrowserCalls(dir.path());
    ASSERT_EQ(calls[0].size(), 2u);  // the sign-in URL is the one and only argument
    EXPECT_EQ(calls[0][1], first.signIn());
    // Probing stops at the first host that answers 200, so `second` is never asked.
    EXPECT_EQ(first.probes(), 1);
    EXPECT_EQ(second.probes(), 0);
    // A stop is logged before the start, even though no browser was running yet.
    EXPECT_NE(program.Log().find("workstation : arresto del browser\n"), std::string::npos) << program.Log();
    EXPECT_NE(program.Log().find("workstation : avvio del browser 'nuvelstrak.exe' su '" + first.signIn() + "'\n"),
              std::string::npos)
        << program.Log();

    // A normal close: a fresh probe from the top of the list, which now ends further down.
    first.up = false;
    // With `first` now returning 503, the new probe starts again at host 1. It counts a second
    // probe on `first`, then opens `second`.
    release("browser-hold-0");
    ASSERT_TRUE(waitFor([&] { return BrowserCalls(dir.path()).size() == 2; })) << program.Log();
    EXPECT_EQ(BrowserCalls(dir.path())[1].at(1), second.signIn());
    EXPECT_EQ(first.probes(), 2);
    EXPECT_EQ(second.probes(), 1);

    // Any other status ends the launcher: no probe, no browser.
    WriteFile(dir.path() / "browser-exit.txt", "3");
    release("browser-hold-1");
    ASSERT_TRUE(waitFor([&] { return BrowserExited(dir.path(), 1); }));
    // Gives the launcher time to reopen if it were going to. The counts below must stay unchanged.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(BrowserCalls(dir.path()).size(), 2u);
    EXPECT_EQ(first.probes(), 2);
    EXPECT_EQ(second.probes(), 1);

    // The recorded browser has ended: /quit reports the platform's failure and the program goes on.
    auto reply = quit();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->body.starts_with("KO;")) << reply->body;
    EXPECT_EQ(reply->body.find(kNotRunning), std::string::npos) << reply->body;
    EXPECT_TRUE(serving());

    // So does the stop after the console's "quit": status 6, the failure logged by "main".
    program.Type("quit\n");
    EXPECT_EQ(program.Wait(), 6);
    // substr(3) drops "KO;", so the last log line must be the same failure text that /quit
    // returned.
    EXPECT_TRUE(program.Log().ends_with("main        : " + reply->body.substr(3) + "\n")) << program.Log();
}

TEST_F(Launcher, QuitStopsTheBrowserAndEndsTheProgramWithoutAReply) {
    installBrowser();
    BackEnd backEnd;
    hold("browser-hold");
    start({backEnd.server.Port()});
    ASSERT_TRUE(waitFor([&] { return BrowserCalls(dir.path()).size() == 1; })) << program.Log();

    auto reply = quit();
    // The program ends before it answers, so no reply comes back.
    EXPECT_FALSE(reply) << reply->body;
    EXPECT_EQ(program.Wait(), 0);
    expectKilled(0);
    EXPECT_TRUE(program.Log().ends_with("server      : elaborazione del comando '/quit'\n"
                                        "workstation : arresto del browser\n"))
        << program.Log();
}

TEST_F(Launcher, ConsoleQuitStopsTheRunningBrowser) {
    installBrowser();
    BackEnd backEnd;
    hold("browser-hold");
    start({backEnd.server.Port()});
    ASSERT_TRUE(waitFor([&] { return BrowserCalls(dir.path()).size() == 1; })) << program.Log();

    program.Type("quit\n");
    EXPECT_EQ(program.Wait(), 0);
    expectKilled(0);
    EXPECT_TRUE(program.Log().ends_with("workstation : arresto del browser\n")) << program.Log();
    EXPECT_EQ(BrowserCalls(dir.path()).size(), 1u);  // the forced end was not taken for a normal close
}

TEST_F(Launcher, QuitWithoutABrowserFailsAndTheProgramKeepsServing) {
    installBrowser();
    // An empty extra list leaves out -startclient, so no browser is ever recorded.
    start({}, {});  // no -startclient
    auto reply = quit();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, std::string("KO;") + kNotRunning);
    EXPECT_TRUE(serving());
    EXPECT_TRUE(BrowserCalls(dir.path()).empty());
    program.Type("quit\n");
    EXPECT_EQ(program.Wait(), 0);  // nothing to stop at the end without -startclient
}

TEST_F(Launcher, AnInvalidVersionStartsNoBrowserAndLogsNothing) {
    installBrowser();
    BackEnd backEnd;
    // "-version FISC" is refused. No host is probed and nothing starts, yet the program keeps
    // answering requests.
    start({backEnd.server.Port()}, {"-startclient", "-version", "FISC"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(backEnd.probes(), 0);
    EXPECT_TRUE(BrowserCalls(dir.path()).empty());
    EXPECT_EQ(program.Log().find("avvio del browser"), std::string::npos);
    auto reply = quit();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, std::string("KO;") + kNotRunning);
}

// The browser is not installed here, so start-up finds no browser.
TEST_F(Launcher, NoBrowserEndsStartUpWithStatus6) {
    BackEnd backEnd;
    std::vector<std::pair<std::string, std::string>> env = {
        {"QEL_E2E_FISC_PORT_1", std::to_string(backEnd.server.Port())}};
    // std::nullopt in place of the port, as the program is expected to end during start-up.
    program.Start({"-port", std::to_string(port), "-startclient"}, std::nullopt, env);
    EXPECT_EQ(program.Wait(), 6);
    const std::string tail = "workstation : arresto del browser\nmain        : nessun browser trovato\n";
    EXPECT_TRUE(program.Log().ends_with(tail)) << program.Log();
    // The same closing lines must also reach standard error.
    EXPECT_TRUE(program.Stderr().ends_with(tail)) << program.Stderr();
    // Start-up ends before any host is probed.
    EXPECT_EQ(backEnd.probes(), 0);
}

}  // namespace
}  // namespace qel::testing
