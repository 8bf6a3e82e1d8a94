/*
 * Tests LineReader's line splitting and length limit, and WaitForTermination's prompt loop, by
 * feeding them scripted sources that hand out their input in chunks of a fixed size.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/console.hpp"

namespace qel::common {
namespace {

// A byte source handing out its input in chunks of a chosen size.
LineReader::Source chunked(std::string input, std::size_t chunk, bool failAtEnd = false) {
    // The offset lives in a shared_ptr, so the lambda can advance it without being mutable, and
    // copies of the source share one position.
    auto offset = std::make_shared<std::size_t>(0);
    return [input = std::move(input), chunk, offset, failAtEnd](char* buffer, std::size_t size) -> std::ptrdiff_t {
        // At the end, the source returns 0 for end of input or -1 for a read failure.
        if (*offset >= input.size()) return failAtEnd ? -1 : 0;
        // Never more than the chunk, the reader's buffer or what is left: "a\nb\n" with a chunk of
        // 3 comes as "a\nb" and then "\n".
        std::size_t n = std::min({chunk, size, input.size() - *offset});
        std::copy_n(input.data() + *offset, n, buffer);
        *offset += n;
        return static_cast<std::ptrdiff_t>(n);
    };
}

std::vector<std::string> readAll(LineReader& reader) {
    std::vector<std::string> lines;
    while (auto line = reader.Next()) lines.push_back(*line);
    return lines;
}

TEST(LineReader, LineRules) {
    using Lines = std::vector<std::string>;
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},            // only one CR is removed
        {"last", {"last"}},              // a last line without LF
        {"last\r", {"last"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"x\ry\n", {"x\ry"}},
    };
    // Chunks of 1 and 3 split CR from LF and split lines across reads; 65536 hands each input over
    // in one read.
    for (std::size_t chunk : {1u, 3u, 65536u}) {
        for (const auto& [input, lines] : cases) {
            LineReader reader(chunked(input, chunk));
            EXPECT_EQ(readAll(reader), lines) << "chunk " << chunk << " input " << testing::PrintToString(input);
        }
    }
}

TEST(LineReader, LineLimit) {
    // One byte short of kMaxLine is the longest line still accepted.
    const std::string longest(LineReader::kMaxLine - 1, 'x');
    {
        LineReader reader(chunked(longest + "\nquit\n", 4096));
        EXPECT_EQ(readAll(reader), (std::vector<std::string>{longest, "quit"}));
    }
    {
        // One byte more and the input ends there, even though "quit" follows.
        LineReader reader(chunked(longest + "y\nquit\n", 4096));
        EXPECT_EQ(readAll(reader), std::vector<std::string>{});
    }
    {
        // A 70000-byte line spans two 65536-byte reads and is still refused, while the line before
        // it survives.
        LineReader reader(chunked("ok\n" + std::string(70000, 'z') + "\nquit\n", 65536));
        EXPECT_EQ(readAll(reader), std::vector<std::string>{"ok"});
    }
}

TEST(LineReader, ReadFailureEndsWithoutThePartialLine) {
    LineReader reader(chunked("a\npartial", 100, /*failAtEnd=*/true));
    EXPECT_EQ(readAll(reader), std::vector<std::string>{"a"});
}

TEST(WaitForTermination, AnswersUntilQuit) {
    // Only a line that is exactly quit once a CR is dropped stops the loop; case and spaces count,
    // and the line after it is never read.
    LineReader reader(chunked("\nQUIT\n quit\nquit \nciao\nquit\r\nnever\n", 7));
    std::string out;
    WaitForTermination(reader, [&](std::string_view text) { out += text; });
    EXPECT_EQ(out,
              "Scrivere 'quit' (senza apici) e premere invio per arrestare il server.\n"
              "Il comando '' non è valido.\n"
              "Il comando 'QUIT' non è valido.\n"
              "Il comando ' quit' non è valido.\n"
              "Il comando 'quit ' non è valido.\n"
              "Il comando 'ciao' non è valido.\n");
}

TEST(WaitForTermination, EndsAtEndOfInput) {
    // A last line without an LF is still answered before the end of input stops the wait.
    LineReader reader(chunked("x", 7));
    std::string out;
    WaitForTermination(reader, [&](std::string_view text) { out += text; });
    EXPECT_EQ(out,
              "Scrivere 'quit' (senza apici) e premere invio per arrestare il server.\n"
              "Il comando 'x' non è valido.\n");
}

}  // namespace
}  // namespace qel::common
