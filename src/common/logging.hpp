#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "platform/file.hpp"

namespace qel::common {

// Where log lines go. Every Write is one whole line.
class Writer {
public:
    virtual ~Writer() = default;
    virtual void Write(std::string_view line) = 0;
};

// A line logger with a fixed prefix and no date or time. Its lock keeps each
// of its lines whole; each line reaches the writer as one Write.
class Logger {
public:
    Logger(std::string prefix, Writer& out) : prefix_(std::move(prefix)), out_(&out) {}

    // Writes prefix + message, adding a line feed when the message has none.
    void Log(std::string_view message);

    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;
    Writer* out_;
    std::mutex lock_;
};

// A logger whose prefix is the name padded to 12 columns, then ": ".
std::shared_ptr<Logger> NewLogger(Writer& out, std::string_view name);

// The logger every module starts with: empty prefix, everything discarded.
std::shared_ptr<Logger> DefaultLogger();

// Standard error, then the log file. Each destination has its own lock, so
// lines never interleave within a destination.
class LogOutput : public Writer {
public:
    explicit LogOutput(platform::SharedFile file) : file_(std::move(file)) {}
    void Write(std::string_view line) override;

private:
    std::mutex stderrLock_;
    std::mutex fileLock_;
    platform::SharedFile file_;
};

// The log file takes its name from the first word of the command line.
std::string LogFileName(std::string_view program);

// Creates (or truncates) the log file and the writer on it.
Result<std::unique_ptr<LogOutput>> SetupLogOutput(std::string_view program);

}  // namespace qel::common
