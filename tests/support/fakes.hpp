#pragma once
// Fakes for the printer back ends (a TCP printer, the PDF viewer) and the browser.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing {

// A network printer on a loopback port. It accepts every connection at
// once, but reads them one at a time, in the order accepted, each to its
// end, as a printer does. It can be held (accepted connections are not
// read) and made slow (a pause after each small read).
class TcpSink {
public:
    struct Options {
        std::size_t readSize = 64 * 1024;
        std::chrono::milliseconds pause{0};
        bool held = false;
        std::optional<int> receiveBuffer;  // socket receive buffer, to make writers block sooner
    };
    TcpSink();
    explicit TcpSink(Options options);
    ~TcpSink();
    TcpSink(const TcpSink&) = delete;
    TcpSink& operator=(const TcpSink&) = delete;

    std::uint16_t port() const;
    std::string address() const;  // "127.0.0.1:<port>"

    void Release();  // starts reading after a hold

    std::size_t Accepted() const;
    // The bytes of every connection read to its end, in order.
    std::vector<std::string> Received() const;
    // Waits until so many connections have been accepted / read to their end.
    bool WaitAccepted(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool WaitReceived(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The fake viewer, built as "spdf.exe" in a folder of its own.
std::filesystem::path FakeViewer();

// The argument vectors the fake viewer recorded in its working directory,
// argument 0 included, in the order of the runs.
std::vector<std::vector<std::string>> ViewerCalls(const std::filesystem::path& dir);

// The fake browser, built as "nuvelstrak.exe" in a folder of its own.
std::filesystem::path FakeBrowser();

// The argument vectors the fake browser recorded in its working directory,
// argument 0 included, in the order of the runs.
std::vector<std::vector<std::string>> BrowserCalls(const std::filesystem::path& dir);

// Whether run n of the fake browser ended by itself (not by force).
bool BrowserExited(const std::filesystem::path& dir, int run);
// What each run's file held when the fake viewer ran (empty when it kept no
// copy), in the order of the runs.
std::vector<std::string> ViewerPrinted(const std::filesystem::path& dir);

// Sets an environment variable for the test's own process until destroyed.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ScopedEnv(std::string name, std::nullopt_t);  // unset until destroyed
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Makes a folder the test process's working directory until destroyed.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& dir);
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace qel::testing
