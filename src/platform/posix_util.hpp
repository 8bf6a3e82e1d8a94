#pragma once
// Helpers shared by the POSIX files of the platform layer (POSIX only).

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace qel::platform::posix {

// Writes every byte, going on after partial writes and interruptions.
inline bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace qel::platform::posix
