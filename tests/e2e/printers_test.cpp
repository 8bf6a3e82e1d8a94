/*
 * Runs the program and checks its printing commands over HTTP: /print sends the "data" form field
 * to the current print path, /setprnpath changes that path, and the -path option sets it at
 * start-up. The default path is the file ticket.prn in the program's folder, while a TcpSink
 * address sends over TCP. Data that starts with lowercase "bytes:" is turned into the listed byte
 * values, and other data goes through unchanged. Refused paths and empty jobs answer "KO;" and
 * leave the printer as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "e2e.hpp"
#include "fakes.hpp"

namespace qel::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrinted = "OK;il titolo di accesso è stato stampato";
constexpr const char* kPathSet = "OK;il percorso di stampa è stato impostato";

// Returns "(no reply)" instead of failing, so a lost reply shows up in the comparison.
std::string post(std::uint16_t port, const std::string& command, const std::string& data) {
    auto reply = PostForm(port, command, {{"data", data}});
    return reply ? reply->body : "(no reply)";
}

class PrintersE2E : public ::testing::Test {
protected:
    void start(std::vector<std::string> args = {}) {
        // Puts "-port=N" first, so the extra arguments follow it.
        args.insert(args.begin(), "-port=" + std::to_string(port));
        program.Start(args, port);
    }
    TempDir dir;
    Program program{dir};
    std::uint16_t port = FreePort();
};

TEST_F(PrintersE2E, DefaultPathIsAFileAndSetPrnPathSwitchesToTcp) {
    start();
    EXPECT_EQ(post(port, "/print", "bytes:27,64"), kPrinted);
    // "bytes:27,64" becomes the two bytes 0x1B 0x40.
    EXPECT_EQ(ReadFile(dir.path() / "ticket.prn"), "\x1B\x40");

    TcpSink sink;
    EXPECT_EQ(post(port, "/setprnpath", sink.address()), kPathSet);
    EXPECT_EQ(post(port, "/print", "ABC\r\n"), kPrinted);
    ASSERT_TRUE(sink.WaitReceived(1));
    EXPECT_EQ(sink.Received(), std::vector<std::string>{"ABC\r\n"});

    // A refused path leaves the printer as it was.
    EXPECT_EQ(post(port, "/setprnpath", ""),
              "KO;dirprinter.SetPrintPath: il percorso di stampa specificato non è valido");
    // Each listed value keeps only its low byte: 256 becomes 0x00 and -1 becomes 0xFF.
    EXPECT_EQ(post(port, "/print", "bytes:256,-1"), kPrinted);
    ASSERT_TRUE(sink.WaitReceived(2));
    // The length is given explicitly because the payload starts with a NUL byte.
    EXPECT_EQ(sink.Received().at(1), std::string("\x00\xFF", 2));

    EXPECT_EQ(post(port, "/print", ""), "KO;dirprinter.Print: i comandi di stampa non sono stati specificati");
    const std::string ping = post(port, "/ping", "");
    // /ping lists the command names, separated by commas.
    EXPECT_NE(ping.find("ping,print,"), std::string::npos) << ping;
    EXPECT_NE(ping.find(",setprnpath"), std::string::npos) << ping;

    const std::string log = program.Log();
    EXPECT_NE(log.find("main        : aggiornamento dipendenze terminato con successo\n"
                       "dirprinter  : impostazione del percorso di stampa su 'ticket.prn'\n"
                       "server      : avvio e collegamento sulla porta"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("docprinter  : impostazione della stampante su '" + sink.address() + "'\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("dirprinter  : invio i dati con prefisso 'bytes:' alla stampante\n"), std::string::npos);
    EXPECT_NE(log.find("dirprinter  : invio i dati alla stampante\n"), std::string::npos);
}

TEST_F(PrintersE2E, PathOptionSetsTheFirstPrinter) {
    TcpSink sink;
    start({"-path=" + sink.address()});
    // A capital "B" is not taken as the prefix, so the text is sent as is.
    EXPECT_EQ(post(port, "/print", "Bytes:27"), kPrinted);
    ASSERT_TRUE(sink.WaitReceived(1));
    EXPECT_EQ(sink.Received(), std::vector<std::string>{"Bytes:27"});
    // With -path given, the default file is never created.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ticket.prn"));
}

TEST_F(PrintersE2E, EmptyPathOptionEndsStartUpWithStatus4) {
    // An empty -path ends start-up with status 4 before the server starts.
    program.Start({"-port=" + std::to_string(port), "-path="});
    EXPECT_EQ(program.Wait(), 4);
    const std::string log = program.Log();
    EXPECT_NE(log.find("dirprinter  : impostazione del percorso di stampa su ''\n"
                       "main        : dirprinter.SetPrintPath: il percorso di stampa specificato non è valido\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("server"), std::string::npos) << "the server must not start";
    EXPECT_NE(program.Stderr().find("main        : dirprinter.SetPrintPath:"), std::string::npos);
}

// Jobs posted together reach a slow printer one whole payload after another.
TEST_F(PrintersE2E, ConcurrentJobsArriveWhole) {
    // Reads 256 bytes at a time with a 1 ms pause between reads, so a slow printer would expose
    // any jobs whose bytes got mixed.
    TcpSink sink({.readSize = 256, .pause = 1ms, .held = false, .receiveBuffer = std::nullopt});
    start({"-path", sink.address()});
    std::vector<std::string> jobs;
    // Job i is 4000 copies of letter 'a'+i plus CRLF. Each payload is distinct and already in
    // sorted order.
    for (int i = 0; i < 20; ++i) jobs.push_back(std::string(4000, static_cast<char>('a' + i)) + "\r\n");
    std::vector<std::future<std::string>> replies;
    for (const auto& job : jobs)
        replies.push_back(std::async(std::launch::async, [this, &job] { return post(port, "/print", job); }));
    for (auto& reply : replies) EXPECT_EQ(reply.get(), kPrinted);
    ASSERT_TRUE(sink.WaitReceived(20, 30s));
    auto received = sink.Received();
    // One connection per job.
    EXPECT_EQ(sink.Accepted(), 20u);
    // Arrival order is not fixed, so both lists are compared sorted.
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, jobs);
}

}  // namespace
}  // namespace qel::testing
