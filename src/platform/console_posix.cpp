/*
 * Implements the console functions directly on the POSIX descriptors 0, 1 and 2; the arguments are
 * taken as raw bytes without conversion.
 */
#include "platform/console.hpp"

#include "platform/posix_util.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qel::platform {

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::ptrdiff_t readStdin(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, size);
        // A read interrupted by a signal is retried, so the caller never sees EINTR as -1.
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool writeStdout(std::string_view bytes) { return posix::writeAll(STDOUT_FILENO, bytes); }
bool writeStderr(std::string_view bytes) { return posix::writeAll(STDERR_FILENO, bytes); }

// With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the process.
void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace qel::platform
