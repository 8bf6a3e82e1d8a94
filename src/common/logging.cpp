/*
 * Builds loggers that prefix each line and pass it whole to a Writer, plus the writer that copies
 * lines to standard error and the log file. DefaultLogger hands out one shared logger that
 * discards everything. SetupLogOutput truncates the log file named after the program and wraps it.
 */
#include "common/logging.hpp"

#include "platform/console.hpp"

namespace qel::common {

namespace {
constexpr std::size_t kPrefixWidth = 12;
constexpr std::string_view kLogSuffix = ".log";

class DiscardWriter : public Writer {
public:
    void Write(std::string_view) override {}
};
}  // namespace

void Logger::Log(std::string_view message) {
    std::string line;
    line.reserve(prefix_.size() + message.size() + 1);
    line += prefix_;
    line += message;
    // Even an empty message with an empty prefix becomes a lone line feed, so every Write ends in
    // one.
    if (line.empty() || line.back() != '\n') line += '\n';
    // The line is built before the lock is taken, so the lock covers only the single Write.
    std::lock_guard guard(lock_);
    out_->Write(line);
}

std::shared_ptr<Logger> NewLogger(Writer& out, std::string_view name) {
    std::string prefix(name);
    // Names shorter than 12 are padded; e.g. "http" gets 8 spaces, then ": ", 14 characters in
    // all. Longer names are not cut.
    if (prefix.size() < kPrefixWidth) prefix.append(kPrefixWidth - prefix.size(), ' ');
    prefix += ": ";
    return std::make_shared<Logger>(std::move(prefix), out);
}

std::shared_ptr<Logger> DefaultLogger() {
    static DiscardWriter discard;
    static const std::shared_ptr<Logger> logger = std::make_shared<Logger>("", discard);
    return logger;
}

// A failed write to standard error (no console, a closed stream) must not
// cost the log file its line: the file is the record that stays.
void LogOutput::Write(std::string_view line) {
    {
        std::lock_guard guard(stderrLock_);
        platform::writeStderr(line);
    }
    std::lock_guard guard(fileLock_);
    file_.write(line);
}

std::string LogFileName(std::string_view program) { return std::string(program) + std::string(kLogSuffix); }

Result<std::unique_ptr<LogOutput>> SetupLogOutput(std::string_view program) {
    auto file = platform::SharedFile::createTruncate(LogFileName(program));
    if (!file) return std::unexpected(file.error());
    return std::make_unique<LogOutput>(std::move(*file));
}

}  // namespace qel::common
