/*
 * Checks the program's start-up and its exit statuses: 1 when the log file cannot be opened, 2 for
 * command-line mistakes (printed with a usage text), 5 when the port is taken, and 0 after "quit"
 * or closed input. It also checks where output goes: the banner and prompt go only to standard
 * output, while log lines go both to the log file next to the executable and to standard error. A
 * new run in the same folder truncates the old log.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.hpp"

namespace qel::testing {
namespace {

constexpr auto kBanner = "Qel Printer Server 1.4.1\n";
constexpr auto kPrompt = "Scrivere 'quit' (senza apici) e premere invio per arrestare il server.\n";

TEST(Startup, LogFileTakenByAFolderEndsWithStatusOne) {
    TempDir dir;
    Program program(dir);
    // A folder with the log file's name makes the log impossible to open.
    std::filesystem::create_directory(program.executable() + ".log");
    program.Start({});
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_TRUE(program.Stderr().starts_with("errore: ")) << program.Stderr();
    // The program ends before the dependency update begins.
    EXPECT_EQ(program.Stderr().find("aggiornamento"), std::string::npos);
    EXPECT_EQ(program.Stdout(), "");  // no banner
}

TEST(Startup, CommandLineMistakesEndWithStatusTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error\n"},
        {{"-port"}, "flag needs an argument: -port\n"},
        {{"-nosuch"}, "flag provided but not defined: -nosuch\n"},
        {{"-h"}, ""},
    };
    // Each case gets a fresh folder. "-h" has no error line, only the usage text.
    for (const auto& [args, line] : cases) {
        TempDir dir;
        Program program(dir);
        program.Start(args);
        EXPECT_EQ(program.Wait(), 2);
        const std::string usage = "Usage of " + program.executable() + ":\n";
        // Compares only the leading error line and the usage header; the option list follows.
        EXPECT_EQ(program.Stderr().substr(0, line.size() + usage.size()), line + usage);
        EXPECT_NE(program.Stderr().find("  -version string\n"), std::string::npos);
        EXPECT_EQ(program.Stdout(), "");
        // A command-line mistake ends the program before any log file is created.
        EXPECT_FALSE(std::filesystem::exists(program.executable() + ".log"));
    }
}

TEST(Startup, PortInUseEndsWithStatusFiveAfterTheStartLine) {
    TempDir dir;
    Program first(dir, "first");
    const auto port = FreePort();
    // `first` holds the port while `second` tries to bind it.
    first.Start({"-port", std::to_string(port)}, port);
    Program second(dir, "second");
    second.Start({"-port", std::to_string(port)});
    EXPECT_EQ(second.Wait(), 5);
    const std::string log = second.Log();
    const auto startLine = log.find("server      : avvio e collegamento sulla porta " + std::to_string(port) + "\n");
    ASSERT_NE(startLine, std::string::npos) << log;
    // The search starts after the start line, so the failure must come later in the log.
    const auto failure = log.find("main        : listen tcp :" + std::to_string(port) + ": ", startLine);
    EXPECT_NE(failure, std::string::npos) << log;
    EXPECT_EQ(second.Stderr(), log);  // the same lines on standard error
    EXPECT_EQ(second.Stdout(), kBanner);
    // Closing `first`'s input ends it with status 0.
    first.CloseInput();
    EXPECT_EQ(first.Wait(), 0);
}

TEST(Startup, BannerOnStandardOutputOnlyAndTheLogFile) {
    TempDir dir;
    const auto port = FreePort();
    const std::string startLine = "server      : avvio e collegamento sulla porta " + std::to_string(port) + "\n";
    {
        Program program(dir);
        program.Start({"-port", std::to_string(port), "-verbose"}, port);
        // The log file is readable while the program runs.
        EXPECT_NE(program.Log().find(startLine), std::string::npos);
        program.Type("quit\n");
        EXPECT_EQ(program.Wait(), 0);
        EXPECT_EQ(program.Stdout(), std::string(kBanner) + kPrompt);
        const std::string log = program.Log();
        EXPECT_TRUE(log.starts_with("main        : Messaggi prolissi attivati.\n"
                                    "main        : aggiornamento dipendenze avviato\n"
                                    "main        : aggiornamento dipendenze terminato con successo\n"))
            << log;
        EXPECT_NE(log.find(startLine), std::string::npos);
        EXPECT_EQ(program.Stderr(), log);
        // The banner never reaches the log.
        EXPECT_EQ(log.find("Qel Printer Server 1.4.1"), std::string::npos);
    }
    {
        // A second start in the same folder truncates the log of the first.
        Program program(dir);
        // The same port is reused once the first run has ended.
        program.Start({"-port", std::to_string(port)}, port);
        program.CloseInput();
        EXPECT_EQ(program.Wait(), 0);
        const std::string log = program.Log();
        EXPECT_EQ(log.find("Messaggi prolissi"), std::string::npos) << log;
        EXPECT_TRUE(log.starts_with("main        : aggiornamento dipendenze avviato\n")) << log;
    }
}

TEST(Startup, APlainWordEndsTheOptions) {
    TempDir dir;
    Program program(dir);
    const auto port = FreePort();
    // "word" ends option parsing, so -verbose and -nosuch are ignored and no status 2 results.
    program.Start({"-port", std::to_string(port), "word", "-verbose", "-nosuch"}, port);
    program.CloseInput();
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Log().find("Messaggi prolissi"), std::string::npos);
}

}  // namespace
}  // namespace qel::testing
