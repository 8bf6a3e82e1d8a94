#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::common {

// Reads lines from a byte source. A line is the bytes up to "\n", with the
// "\n" and one "\r" before it removed; a last line without "\n" still counts.
// A line that would occupy more than kMaxLine bytes with its "\n" ends the
// input, so the reader never holds more than kMaxLine bytes.
class LineReader {
public:
    static constexpr std::size_t kMaxLine = 65536;
    using Source = std::function<std::ptrdiff_t(char*, std::size_t)>;

    explicit LineReader(Source source) : source_(std::move(source)) {}

    // The next line; nothing at end of input, on a read failure or an over-long line.
    std::optional<std::string> Next();

private:
    Source source_;
    std::string pending_;
    bool ended_ = false;
};

// Blocks until "quit" is read or the input ends; answers other lines on out.
void WaitForTermination(LineReader& in, const std::function<void(std::string_view)>& out);

// The same on the process's standard input and output.
void WaitForTermination();

}  // namespace qel::common
