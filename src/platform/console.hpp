#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The process's command line and standard streams.
namespace qel::platform {

// The command line as UTF-8 words, the program's own name first.
std::vector<std::string> commandLine(int argc, char** argv);

// Reads raw bytes from standard input: the count read, 0 at end of input,
// -1 when reading fails.
std::ptrdiff_t readStdin(char* buffer, std::size_t size);

// Each call hands the bytes to the stream in as few writes as the system
// allows (one, for anything of log-line size). False when the write fails.
bool writeStdout(std::string_view bytes);
bool writeStderr(std::string_view bytes);

// A write to a closed pipe or socket fails with an error instead of ending
// the process (POSIX raises a signal by default).
void ignoreBrokenPipes();

}  // namespace qel::platform
