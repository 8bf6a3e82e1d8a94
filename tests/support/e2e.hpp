#pragma once
// Helpers for end-to-end tests: a private folder, the program started in it,
// a small HTTP client and raw sockets.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace qel::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Whether this Windows test runs under Wine (for tests Wine cannot run faithfully).
bool RunningUnderWine();

// Resident memory of a process in kB, from /proc; 0 where that cannot be read.
long ResidentKb(long pid);

// A loopback port that was free a moment ago.
std::uint16_t FreePort();

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const;
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
};

// One request on a new connection; nothing when the connection fails.
std::optional<HttpReply> Fetch(std::uint16_t port, const HttpRequest& request);
// A URL-encoded POST of the fields.
std::optional<HttpReply> PostForm(std::uint16_t port, const std::string& target,
                                  const std::vector<std::pair<std::string, std::string>>& fields);
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// Sends raw bytes and reads until the peer closes or the timeout; the text read.
std::string SendRaw(std::uint16_t port, const std::string& bytes,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The support executables that the twin keeps current at every start, and
// the ports of its two download sources unless a test names its own
// (QEL_E2E_DOWNLOAD_PORT_1/2 in the environment). Nothing may listen there,
// so a start with the files present asks two refused ports and goes on.
inline const std::vector<std::string> kDependencyFiles = {"iv.exe", "spdf.exe"};
inline constexpr std::uint16_t kDefaultDownloadPort1 = 18081;
inline constexpr std::uint16_t kDefaultDownloadPort2 = 18082;
inline constexpr auto kDownloadBase = "/download/apps/qelprn/deps";

enum class Dependencies {
    Placeholders,  // a small present file for each missing support executable
    AsTheyAre,     // the test puts what it wants in the folder
};

// The end-to-end twin of the program, started in a folder of its own under a
// name in that folder, with standard input on a pipe and the two output
// streams in files beside it.
class Program {
public:
    explicit Program(const TempDir& dir, std::string name = "qelprnsrv",
                     Dependencies dependencies = Dependencies::Placeholders);
    ~Program();

    // Starts with the given options; waits for the port when port is set.
    void Start(const std::vector<std::string>& args, std::optional<std::uint16_t> port = std::nullopt,
               std::vector<std::pair<std::string, std::string>> environment = {});
    bool WaitForPort(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Exit status, or nothing if it is still running after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void Type(const std::string& text);  // writes to its standard input
    void CloseInput();

    std::string Stdout() const;
    std::string Stderr() const;
    std::string Log() const;  // the log file named after the program
    std::string executable() const { return executable_; }
    long Pid() const { return process_ ? process_->Id() : 0; }

private:
    const TempDir& dir_;
    std::string executable_;
    std::optional<platform::Process> process_;
};

}  // namespace qel::testing
