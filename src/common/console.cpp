/*
 * Turns a byte source into lines and waits on them for the quit command. LineReader::Next keeps
 * unread bytes in pending_ between calls and refills it from the source up to kMaxLine.
 * WaitForTermination prints the prompt once, then answers each line other than "quit" with an
 * error, until quit or the end of input. The overload without arguments runs the same loop on
 * standard input and output.
 */
#include "common/console.hpp"

#include <algorithm>

#include "platform/console.hpp"

namespace qel::common {

namespace {
constexpr std::string_view kPrompt = "Scrivere 'quit' (senza apici) e premere invio per arrestare il server.\n";
constexpr std::string_view kQuit = "quit";

std::string invalidCommand(std::string_view line) {
    return "Il comando '" + std::string(line) + "' non è valido.\n";
}

std::string withoutCarriageReturn(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
}  // namespace

std::optional<std::string> LineReader::Next() {
    for (;;) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return withoutCarriageReturn(std::move(line));
        }
        // A full buffer with no line feed drops the buffered bytes and ends input for good.
        if (pending_.size() >= kMaxLine) {
            ended_ = true;
            pending_.clear();
        }
        if (ended_) {
            if (pending_.empty()) return std::nullopt;
            std::string last = std::move(pending_);
            pending_.clear();
            return withoutCarriageReturn(std::move(last));
        }
        const std::size_t old = pending_.size();
        pending_.resize(kMaxLine);
        // The source writes into the free tail of pending_, which is first grown to kMaxLine and
        // then trimmed to what arrived; e.g. 10 bytes pending and 5 read leaves 15.
        std::ptrdiff_t got = source_(pending_.data() + old, kMaxLine - old);
        pending_.resize(old + static_cast<std::size_t>(std::max<std::ptrdiff_t>(got, 0)));
        if (got <= 0) {
            ended_ = true;
            // A read failure ends the wait like the end of input, but drops a partial line.
            if (got < 0) pending_.clear();
        }
    }
}

void WaitForTermination(LineReader& in, const std::function<void(std::string_view)>& out) {
    out(kPrompt);
    while (auto line = in.Next()) {
        if (*line == kQuit) return;
        out(invalidCommand(*line));
    }
}

void WaitForTermination() {
    LineReader in(platform::readStdin);
    WaitForTermination(in, [](std::string_view text) { platform::writeStdout(text); });
}

}  // namespace qel::common
