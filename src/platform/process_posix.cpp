/*
 * Starts and tracks child processes with posix_spawn, and finds executables on PATH. Start sets up
 * the child's standard streams, working directory, environment and arguments, then keeps the pid
 * and the write end of an optional stdin pipe in a State. Wait, WaitFor and Terminate coordinate
 * through State's lock and reaped flag. The child is reaped only under that lock, and until then
 * waitid with WNOWAIT observes it without freeing its pid, so Terminate never signals a pid that
 * may have been reused.
 */
#include "platform/process.hpp"

#include "platform/posix_util.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace qel::platform {

// _exit skips atexit handlers, static destructors and the flushing of stdio buffers.
void exitNow(int status) { ::_exit(status); }

// The mutex cannot be moved, so State lives behind a unique_ptr and moving a Process moves only
// the pointer.
struct Process::State {
    pid_t pid = -1;
    // The parent's write end of the stdin pipe, or -1 when there is no pipe or it has been closed.
    int stdinFd = -1;
    std::mutex lock;    // guards reaped, so a kill never hits a reused pid
    bool reaped = false;
    int status = 0;
};

namespace {
std::string errnoText(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// For example, exit(3) gives 3 and death by SIGKILL (9) gives 137; any other status gives -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Adds the file action that puts a stream on a descriptor; false on failure.
bool addStream(posix_spawn_file_actions_t& actions, const Stream& stream, int fd, bool input, int pipeEnd) {
    switch (stream.kind) {
        case Stream::Kind::Inherit:
            return true;
        case Stream::Kind::Null:
            return posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", input ? O_RDONLY : O_WRONLY, 0) == 0;
        case Stream::Kind::Pipe:
            // A pipe is accepted only for standard input. For output it returns false, which makes
            // Start fail with EINVAL without spawning.
            return input && posix_spawn_file_actions_adddup2(&actions, pipeEnd, fd) == 0;
        case Stream::Kind::File:
            return posix_spawn_file_actions_addopen(&actions, fd, stream.file.c_str(),
                                                    input ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC), 0644) == 0;
    }
    return false;
}
}  // namespace

common::Result<Process> Process::Start(const Launch& launch) {
    auto state = std::make_unique<State>();
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC closes both pipe ends in the child at exec. The dup2 action gives the child a copy
    // on descriptor 0 without that flag, so only its stdin stays open there.
    if (launch.in.kind == Stream::Kind::Pipe && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return common::fail(errnoText("pipe", errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool ok = addStream(actions, launch.in, 0, true, pipeFds[0]) && addStream(actions, launch.out, 1, false, -1) &&
              addStream(actions, launch.err, 2, false, -1);
    if (ok && launch.workingDirectory)
        ok = posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory->c_str()) == 0;

    // The child's environment: ours, with the given names replaced or added.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // Each inherited entry whose name (the text before '=') matches a given name is dropped.
        // With PATH=/bin inherited and PATH=/opt given, only PATH=/opt reaches the child, placed
        // after the inherited entries.
        for (const auto& [name, value] : launch.environment)
            if (entry.substr(0, entry.find('=')) == name) replaced = true;
        if (!replaced) envText.emplace_back(entry);
    }
    for (const auto& [name, value] : launch.environment) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp and argv point into envText and argText, which are not changed afterwards, so the
    // pointers stay valid through posix_spawn.
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText{launch.program};
    argText.insert(argText.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (auto& arg : argText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // posix_spawn takes program as a path without searching PATH. If setting up the file actions
    // failed, nothing is spawned and the error is reported as EINVAL.
    int rc = ok ? ::posix_spawn(&state->pid, launch.program.c_str(), &actions, nullptr, argv.data(), envp.data()) : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    // The parent never reads from the pipe, so its read end is closed whether or not the spawn
    // worked.
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    if (rc != 0) {
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        return common::fail(errnoText("fork/exec " + launch.program, rc));
    }
    state->stdinFd = pipeFds[1];
    return Process(std::move(state));
}

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

// Only the stdin pipe is closed, which gives the child the end of its input; the child is neither
// waited for nor killed.
Process::~Process() {
    if (state_ && state_->stdinFd >= 0) ::close(state_->stdinFd);
}

common::Result<int> Process::Wait() {
    // Wait without reaping, so Terminate can still tell a live child by its pid.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped. If waitid fails because another thread has already reaped
    // it, the stored status is returned instead of an error.
    while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        std::lock_guard guard(state_->lock);
        if (state_->reaped) return decodeStatus(state_->status);
        return common::fail(errnoText("wait", errno));
    }
    std::lock_guard guard(state_->lock);
    // Reaping happens only here, under the lock, so Terminate sees reaped before it could signal a
    // freed pid. The status is kept for every later call.
    if (!state_->reaped) {
        int status = 0;
        while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        state_->status = status;
        state_->reaped = true;
    }
    return decodeStatus(state_->status);
}

std::optional<int> Process::WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // si_pid is cleared because, with WNOHANG, waitid can return 0 without filling it in while
        // the child is still running.
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
            info.si_pid != 0) {
            auto status = Wait();
            return status ? std::optional<int>(*status) : std::nullopt;
        }
        {
            std::lock_guard guard(state_->lock);
            if (state_->reaped) return decodeStatus(state_->status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Polls every 5 ms until the deadline; a zero timeout checks exactly once.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

common::Failure Process::Terminate() {
    std::lock_guard guard(state_->lock);
    siginfo_t info{};
    info.si_pid = 0;
    // A child that has exited but is not yet reaped also counts as finished. Holding the lock
    // across the check and the kill keeps Wait from reaping in between.
    if (state_->reaped ||
        (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid != 0))
        return common::Error{"os: process already finished"};
    if (::kill(state_->pid, SIGKILL) != 0) return common::Error{errnoText("kill", errno)};
    return std::nullopt;
}

bool Process::WriteStdin(std::string_view bytes) {
    // Returns false when there is no pipe, it has been closed, or a write fails.
    return state_->stdinFd >= 0 && posix::writeAll(state_->stdinFd, bytes);
}

void Process::CloseStdin() {
    if (state_->stdinFd >= 0) ::close(state_->stdinFd);
    // Setting -1 lets later calls and the destructor skip the close.
    state_->stdinFd = -1;
}

long Process::Id() const { return state_->pid; }

std::optional<std::string> FindExecutable(const std::string& name) {
    auto usable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    // A name usable as given comes back containing a slash, unchanged or with "./" prepended, so
    // the result always names a path.
    if (usable(name)) {
        if (name.find('/') != std::string::npos) return name;
        std::string local = "./";
        local += name;
        return local;
    }
    // A name containing a slash is never looked up on PATH.
    if (name.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (true) {
        auto colon = dirs.find(':');
        std::string candidate(dirs.substr(0, colon));
        // An empty PATH element stands for the current directory. For "/usr/bin::/bin" and "tool",
        // the tries are /usr/bin/tool, ./tool, then /bin/tool; with PATH unset, only ./tool is
        // tried.
        if (candidate.empty()) candidate = ".";
        candidate.push_back('/');
        candidate.append(name);
        if (usable(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace qel::platform
