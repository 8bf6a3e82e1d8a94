/*
 * Tests the loggers: the padded name prefix, one Write per Log call ending in exactly one line
 * feed, the shared default logger that discards everything, and the file from SetupLogOutput. The
 * file tests cover many threads writing at once, truncation at each start and failure when the log
 * path is a folder. Recorder stands in for the Writer and keeps each Write call as its own string,
 * so tests compare the exact calls made.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "common/logging.hpp"
#include "e2e.hpp"

namespace qel::common {
namespace {

// Records each Write separately, to see that a line arrives in one piece.
class Recorder : public Writer {
public:
    // Locked because a Writer may be shared by loggers on several threads.
    void Write(std::string_view line) override {
        std::lock_guard guard(lock);
        writes.emplace_back(line);
    }
    std::mutex lock;
    std::vector<std::string> writes;
};

// The name is left-justified in 12 columns and followed by ": "; "workstation" (11 chars) gets one
// space, while a 17-char name gets none and is not cut.
TEST(Logger, PrefixIsTheNamePaddedToTwelveColumns) {
    Recorder out;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"main", "main        : "},
        {"workstation", "workstation : "},
        {"dirprinter", "dirprinter  : "},
        {"docprinter", "docprinter  : "},
        {"server", "server      : "},
        {"averyverylongname", "averyverylongname: "},
    };
    for (const auto& [name, prefix] : cases) EXPECT_EQ(NewLogger(out, name)->prefix(), prefix);
}

TEST(Logger, OneWritePerLineWithOneLineFeed) {
    Recorder out;
    auto log = NewLogger(out, "main");
    log->Log("senza a capo");
    log->Log("con a capo\n");
    log->Log("");
    // Inner line feeds are kept, and a message already ending in a line feed gets no second one,
    // so this text is written unchanged after the prefix.
    log->Log("\ndati:\nx\n\n");
    EXPECT_EQ(out.writes, (std::vector<std::string>{"main        : senza a capo\n", "main        : con a capo\n",
                                                    "main        : \n", "main        : \ndati:\nx\n\n"}));
}

TEST(Logger, DefaultLoggerDiscards) {
    auto log = DefaultLogger();
    EXPECT_EQ(log->prefix(), "");
    // Both calls return the same pointer.
    EXPECT_EQ(log, DefaultLogger());  // one shared logger
    log->Log("nowhere");              // nothing to see, and nothing breaks
}

TEST(LogOutput, ConcurrentLoggersNeverInterleaveLinesInTheFile) {
    testing::TempDir dir;
    const std::string program = dir.file("prog");
    auto output = SetupLogOutput(program);
    ASSERT_TRUE(output) << output.error().message;
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto log = NewLogger(**output, "t" + std::to_string(t));
                // Each thread uses its own letter and length (thread 7 writes 200 + 7 * 50 = 550
                // chars), so a line mixed from two threads cannot match any expected text.
                const std::string payload(200 + t * 50, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) log->Log(payload);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    std::istringstream file(testing::ReadFile(program + ".log"));
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        ++count;
        // Fourteen is the 12-column prefix plus ": ", the shortest a whole line can be.
        ASSERT_GE(line.size(), 14u);
        // The prefix starts with 't' and a digit from 0 to 7, so line[1] recovers the writing
        // thread.
        const int t = line[1] - '0';
        EXPECT_EQ(line, NewLogger(**output, "t" + std::to_string(t))->prefix() +
                            std::string(200 + t * 50, static_cast<char>('a' + t)));
    }
    // 8 * 300 = 2400 lines shows no line was lost or split into two.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogOutput, FileIsTruncatedAtEachStart) {
    testing::TempDir dir;
    // ".log" is appended to the whole name, suffix included, giving "prog.exe.log".
    const std::string program = dir.file("prog.exe");
    testing::WriteFile(program + ".log", "old run\n");
    auto output = SetupLogOutput(program);
    ASSERT_TRUE(output);
    NewLogger(**output, "main")->Log("new run");
    EXPECT_EQ(testing::ReadFile(program + ".log"), "main        : new run\n");
}

TEST(LogOutput, FailsWhenTheNameIsAFolder) {
    testing::TempDir dir;
    // A folder holding the log file's name keeps SetupLogOutput from opening it.
    std::filesystem::create_directory(dir.file("prog.log"));
    auto output = SetupLogOutput(dir.file("prog"));
    ASSERT_FALSE(output);
    EXPECT_FALSE(output.error().message.empty());
}

}  // namespace
}  // namespace qel::common
