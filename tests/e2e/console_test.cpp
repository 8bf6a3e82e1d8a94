/*
 * End-to-end tests of the program's console. Each case starts the program in its own temporary
 * folder on a free port, types input and checks the exit status and the exact standard output. A
 * second test checks that scratch files in the working folder are removed at start and at stop.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.hpp"

namespace qel::testing {
namespace {

// The exact header each run prints before anything else; every expected output is appended to it.
constexpr auto kHead =
    "Qel Printer Server 1.4.1\n"
    "Scrivere 'quit' (senza apici) e premere invio per arrestare il server.\n";

struct ConsoleCase {
    std::string name;
    std::string input;
    bool closeInput;
    std::string output;  // after the banner and the prompt
};

TEST(Console, StopsOnQuitOrEndOfInput) {
    // Only the exact line "quit", with an optional trailing CR, stops the program, while blank,
    // differently cased or spaced lines are answered as invalid. A 70000-byte line ends the
    // program quietly with status 0, but a 65535-byte one is still echoed in full.
    const std::vector<ConsoleCase> cases = {
        {"quit", "quit\n", false, ""},
        {"quit CR LF", "quit\r\n", false, ""},
        {"quit without line end", "quit", true, ""},
        {"end of input", "", true, ""},
        {"other lines answered",
         "\nQuit\n quit\nquit\n",
         false,
         "Il comando '' non è valido.\nIl comando 'Quit' non è valido.\nIl comando ' quit' non è valido.\n"},
        {"line over the limit", std::string(70000, 'x') + "\n", false, ""},
        {"longest line answered", std::string(65535, 'y') + "\nquit\n", false,
         "Il comando '" + std::string(65535, 'y') + "' non è valido.\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Program program(dir);
        const auto port = FreePort();
        program.Start({"-port", std::to_string(port)}, port);
        program.Type(c.input);
        // The cases without quit rely on the end of input to stop the program.
        if (c.closeInput) program.CloseInput();
        EXPECT_EQ(program.Wait(), 0) << c.name;
        EXPECT_EQ(program.Stdout(), kHead + c.output) << c.name;
    }
}

TEST(Console, ScratchFilesRemovedAtStartAndStop) {
    TempDir dir;
    WriteFile(dir.path() / "i_view32.ini", "x");
    std::filesystem::create_directories(dir.path() / "sumatrapdfcache" / "sub");
    WriteFile(dir.path() / "sumatrapdfcache" / "sub" / "f", "x");
    Program program(dir);
    const auto port = FreePort();
    program.Start({"-port", std::to_string(port)}, port);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "i_view32.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sumatrapdfcache"));
    // A viewer leaves its settings behind while the program runs; the stop removes them.
    WriteFile(dir.path() / "SumatraPDF-settings.txt", "x");
    program.Type("quit\n");
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "SumatraPDF-settings.txt"));
}

}  // namespace
}  // namespace qel::testing
