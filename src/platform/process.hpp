#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace qel::platform {

// Ends the process at once with the status, without running static
// destructors while other threads still use the objects they would destroy.
// Everything logged has already been written through, so nothing is lost.
[[noreturn]] void exitNow(int status);

// Where a child's standard stream goes.
struct Stream {
    enum class Kind { Inherit, Null, Pipe, File };
    Kind kind = Kind::Inherit;
    std::string file;  // Kind::File: created or truncated (output) or opened (input)

    static Stream inherit() { return {}; }
    static Stream null() { return {Kind::Null, {}}; }
    static Stream pipe() { return {Kind::Pipe, {}}; }  // standard input only
    static Stream toFile(std::string path) { return {Kind::File, std::move(path)}; }
};

struct Launch {
    std::string program;            // a path to the executable, used as given
    std::vector<std::string> args;  // the arguments after the program's name
    std::optional<std::string> workingDirectory;
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
    Stream in, out, err;
};

// A started child process. Wait and Terminate may run on different threads.
class Process {
public:
    static common::Result<Process> Start(const Launch& launch);

    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    // Blocks until the child ends; its exit status (128 + signal on POSIX).
    common::Result<int> Wait();
    // As Wait, giving up after the timeout with nothing.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    // Forced end with exit status 1; fails when the child has already ended.
    common::Failure Terminate();

    // Standard input, when it was started as a pipe.
    bool WriteStdin(std::string_view bytes);
    void CloseStdin();

    long Id() const;

    struct State;

private:
    explicit Process(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// An executable by name: the working directory first, then each folder of
// PATH. Only a regular file counts (on POSIX also an executable one).
std::optional<std::string> FindExecutable(const std::string& name);

// One Windows command-line word for an argument, by the usual MSVCRT rules:
// quoted when empty or holding blanks or quotes, backslashes doubled only
// before a quote.
std::string QuoteWindowsArgument(std::string_view argument);
// The whole command line: the program, then each argument, quoted.
std::string WindowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace qel::platform
