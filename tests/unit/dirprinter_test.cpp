/*
 * Tests DirPrinter, which sends each print job to a TCP address or to a file, and its helpers: the
 * parser for the comma-separated byte lists behind the bytes: prefix, and the check that tells an
 * address from a path. TCP cases use a TcpSink, whose per-connection records show that each job
 * arrived as one connection carrying exactly its bytes. File cases run in a temporary working
 * directory so that relative paths land there.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "dirprinter/dirprinter.hpp"
#include "e2e.hpp"
#include "fakes.hpp"

namespace qel::dirprinter {
namespace {

using namespace std::chrono_literals;
using testing::TcpSink;
using testing::TempDir;

// Collects log lines under a mutex, so writes from several threads each append whole.
class Recorder : public common::Writer {
public:
    void Write(std::string_view line) override {
        std::lock_guard guard(lock);
        text += line;
    }
    std::mutex lock;
    std::string text;
};

TEST(ByteList, ItemsBecomeTheirLowEightBits) {
    // Each item is a signed 32-bit decimal reduced modulo 256: 300 gives 44 (0x2C), -129 gives 127
    // (0x7F), 2147483647 gives 0xFF and -2147483648 gives 0x00; a plus sign and leading zeros are
    // accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"27,64", "\x1B\x40"},
        {"256,-1", std::string("\x00\xFF", 2)},
        {"300", "\x2C"},
        {"+65,0066,-0", std::string("AB\0", 3)},
        {"2147483647,-2147483648", std::string("\xFF\x00", 2)},
        {"-129", "\x7F"},
    };
    for (const auto& [list, bytes] : cases) {
        auto payload = parseByteList(list);
        ASSERT_TRUE(payload) << list << ": " << payload.error().message;
        EXPECT_EQ(*payload, bytes) << list;
    }
}

TEST(ByteList, BadItemIsQuotedAndNamed) {
    struct Case {
        std::string list;
        std::string item;
        std::string reason;
    };
    // Empty items, spaces, hex, a lone or doubled sign and fractions are malformed, and values
    // beyond 32 bits are out of range; the message quotes the item as written.
    const std::vector<Case> cases = {
        {"", "", "malformed"},
        {"27,64,", "", "malformed"},
        {"27,,64", "", "malformed"},
        {"27, 64", " 64", "malformed"},
        {"27 ", "27 ", "malformed"},
        {"0x1B", "0x1B", "malformed"},
        {"+", "+", "malformed"},
        {"-", "-", "malformed"},
        {"+-1", "+-1", "malformed"},
        {"1.5", "1.5", "malformed"},
        {"4294967296", "4294967296", "out of range"},
        {"2147483648", "2147483648", "out of range"},
        {"-2147483649", "-2147483649", "out of range"},
        {"99999999999999999999999", "99999999999999999999999", "out of range"},
        {"1,99999999999999999999x", "99999999999999999999x", "malformed"},  // digits are checked to the end
    };
    for (const auto& c : cases) {
        auto payload = parseByteList(c.list);
        ASSERT_FALSE(payload) << c.list;
        EXPECT_NE(payload.error().message.find("\"" + c.item + "\""), std::string::npos) << payload.error().message;
        EXPECT_NE(payload.error().message.find(c.reason), std::string::npos) << payload.error().message;
    }
}

TEST(NetPath, AnyColonMeansTcp) {
    // Only a colon counts, so a drive-letter path is treated as an address, and a UNC path or a
    // bare host as a file.
    EXPECT_TRUE(isNetPath("192.168.1.50:9100"));
    EXPECT_TRUE(isNetPath("[::1]:9100"));
    EXPECT_TRUE(isNetPath(R"(C:\stampa\ticket.prn)"));
    EXPECT_FALSE(isNetPath(R"(\\127.0.0.1\QELUSB)"));
    EXPECT_FALSE(isNetPath("192.168.1.50"));
    EXPECT_FALSE(isNetPath(""));
}

TEST(DirPrinter, JobsReachTcpPrinterAsTheirBytes) {
    // Only the exact lower-case bytes: prefix followed directly by a list is decoded; any other
    // spelling, and UTF-8 text, is sent unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bytes:27,64", "\x1B\x40"},
        {"bytes:256,-1", std::string("\x00\xFF", 2)},
        {"ABC\r\n", "ABC\r\n"},
        {"Bytes:27", "Bytes:27"},
        {"BYTES:27", "BYTES:27"},
        {"bytes :27", "bytes :27"},
        {"però € 1", "però € 1"},
    };
    TcpSink sink;
    DirPrinter printer;
    ASSERT_FALSE(printer.SetPrintPath(sink.address()));
    for (const auto& [job, bytes] : cases) ASSERT_FALSE(printer.Print(job)) << job;
    // The sink reads connections in accept order and each Print connects after the last one
    // returned, so received[i] matches job i.
    ASSERT_TRUE(sink.WaitReceived(cases.size()));
    const auto received = sink.Received();
    ASSERT_EQ(received.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(received[i], cases[i].second) << cases[i].first;
}

TEST(DirPrinter, RefusedJobsSendNothing) {
    const std::vector<std::string> jobs = {
        "bytes:", "bytes:27,64,", "bytes:27,,64", "bytes:27, 64", "bytes:0x1B", "bytes:4294967296",
    };
    TcpSink sink;
    DirPrinter printer;
    ASSERT_FALSE(printer.SetPrintPath(sink.address()));
    // An empty job fails with its own message and sends nothing.
    auto empty = printer.Print("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message, "dirprinter.Print: i comandi di stampa non sono stati specificati");
    for (const auto& job : jobs) EXPECT_TRUE(printer.Print(job)) << job;
    // A good job afterwards must be the only connection the printer ever saw.
    ASSERT_FALSE(printer.Print("fine"));
    ASSERT_TRUE(sink.WaitReceived(1));
    EXPECT_EQ(sink.Accepted(), 1u);
    EXPECT_EQ(sink.Received(), std::vector<std::string>{"fine"});
}

TEST(DirPrinter, LogLines) {
    Recorder log;
    DirPrinter printer;
    printer.SetLogOutput(log);
    TempDir dir;
    testing::ScopedWorkingDirectory cwd(dir.path());  // a Windows absolute path has a colon
    ASSERT_FALSE(printer.SetPrintPath("t.prn"));
    auto refused = printer.SetPrintPath("");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "dirprinter.SetPrintPath: il percorso di stampa specificato non è valido");
    EXPECT_TRUE(printer.Print(""));
    EXPECT_TRUE(printer.Print("bytes:x"));
    EXPECT_FALSE(printer.Print("testo"));
    // The refused empty path is still logged; an empty job logs nothing, while bytes:x logs its
    // line before the list is refused.
    EXPECT_EQ(log.text,
              "dirprinter  : impostazione del percorso di stampa su 't.prn'\n"
              "dirprinter  : impostazione del percorso di stampa su ''\n"
              "dirprinter  : invio i dati con prefisso 'bytes:' alla stampante\n"
              "dirprinter  : invio i dati alla stampante\n");
    // The refused path left the earlier one in force.
    EXPECT_EQ(testing::ReadFile(dir.file("t.prn")), "testo");
}

TEST(DirPrinter, FileTargetIsWrittenWholeAndTruncated) {
    TempDir dir;
    testing::ScopedWorkingDirectory cwd(dir.path());
    DirPrinter printer;
    const std::string path = "ticket.prn";
    ASSERT_FALSE(printer.SetPrintPath(path));
    // The second, shorter job replaces the file rather than adding to it: 10000 bytes become 3.
    ASSERT_FALSE(printer.Print(std::string(10000, 'x')));
    EXPECT_EQ(testing::ReadFile(path), std::string(10000, 'x'));
    ASSERT_FALSE(printer.Print("bytes:1,0,2"));
    EXPECT_EQ(testing::ReadFile(path), std::string("\x01\x00\x02", 3));
}

TEST(DirPrinter, UnreachableTargetsFail) {
    TempDir dir;
    testing::ScopedWorkingDirectory cwd(dir.path());
    const std::string closedPort = "127.0.0.1:" + std::to_string(testing::FreePort());
    // The error says which kind of target was tried.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {closedPort, "connect " + closedPort + ": "},                   // refused
        {R"(C:\stampa\ticket.prn)", R"(connect C:\stampa\ticket.prn: )"},  // a colon makes it an address
        {"[::1]", "connect [::1]: "},                                   // no port
        {"missing/ticket.prn", "open missing/ticket.prn: "},            // a folder that does not exist
        {".", "open .: "},                                              // a folder, not a file
    };
    DirPrinter printer;
    // The path is reset each time; the connect or open prefix shows which kind of target was
    // tried, and some detail must follow it.
    for (const auto& [path, prefix] : cases) {
        ASSERT_FALSE(printer.SetPrintPath(path));
        auto failure = printer.Print("bytes:27");
        ASSERT_TRUE(failure) << path;
        EXPECT_TRUE(failure->message.starts_with(prefix)) << failure->message;
        EXPECT_GT(failure->message.size(), prefix.size()) << failure->message;
    }
    // The drive path was dialled, not opened, so nothing named after it appears in the folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file(R"(C:\stampa\ticket.prn)")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("C")));
}

// While a send holds the printer, later jobs wait their turn without even
// connecting, and a malformed job fails at once.
TEST(DirPrinter, OneSendAtATime) {
    // Held, with a 4 KiB receive buffer, the sink accepts the first connection but reads nothing,
    // so a 32 MiB write blocks inside Print.
    TcpSink sink({.readSize = 64 * 1024, .pause = 0ms, .held = true, .receiveBuffer = 4096});
    DirPrinter printer;
    ASSERT_FALSE(printer.SetPrintPath(sink.address()));
    const std::string big(32 << 20, 'B');  // far more than the socket buffers hold
    auto first = std::async(std::launch::async, [&] { return printer.Print(big); });
    // Once its connection is accepted, the first job holds the printer; the other jobs start only
    // after this.
    ASSERT_TRUE(sink.WaitAccepted(1));

    std::vector<std::future<common::Failure>> others;
    std::vector<std::string> jobs;
    // Nineteen distinct jobs: "job i" followed by 1000 copies of the letter 'a'+i, so each can be
    // recognised after sorting.
    for (int i = 0; i < 19; ++i) jobs.push_back("job " + std::to_string(i) + std::string(1000, static_cast<char>('a' + i)));
    for (const auto& job : jobs)
        others.push_back(std::async(std::launch::async, [&printer, &job] { return printer.Print(job); }));

    auto malformed = std::async(std::launch::async, [&] { return printer.Print("bytes:1,x"); });
    // Parsing fails before the job waits for the printer, so this finishes within 5 s while the
    // first job still blocks.
    ASSERT_EQ(malformed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(malformed.get());

    // Half a second gives the nineteen jobs time to connect if they were going to; a single accept
    // means none did.
    std::this_thread::sleep_for(500ms);
    ASSERT_NE(first.wait_for(0ms), std::future_status::ready) << "the first job was not held up; test is void";
    EXPECT_EQ(sink.Accepted(), 1u);

    sink.Release();
    EXPECT_FALSE(first.get());
    for (auto& other : others) EXPECT_FALSE(other.get());
    // The first job plus nineteen others; the long timeout covers reading 32 MiB.
    ASSERT_TRUE(sink.WaitReceived(20, 30s));
    const auto received = sink.Received();
    ASSERT_EQ(received.size(), 20u);
    EXPECT_EQ(received[0], big);
    // Only the big job's place is fixed; the others raced for the printer, so they are compared as
    // sorted lists.
    std::vector<std::string> rest(received.begin() + 1, received.end());
    std::sort(rest.begin(), rest.end());
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(rest, jobs);
}

}  // namespace
}  // namespace qel::dirprinter
