// The dependency update's share of start-up: the time to the port answering
// with both support files current (a HEAD to each of the two sources per
// file, on loopback), and with both files missing and 20 MB each on the first
// source, side by side with curl fetching the same two files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "http/date.hpp"

namespace {

using namespace qel::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint64_t kFileSize = 20ull * 1024 * 1024;

FakeHttpServer downloadSource(std::chrono::system_clock::time_point date) {
    return FakeHttpServer([date](const FakeRequest& request) {
        FakeReply reply;
        reply.headers.emplace_back("Last-Modified", qel::http::FormatHttpDate(date));
        if (request.method == "HEAD") return reply;
        reply.streamLength = kFileSize;
        reply.stream = [](std::uint64_t offset) {
            return std::string(static_cast<std::size_t>(std::min<std::uint64_t>(kFileSize - offset, 256 * 1024)), 'x');
        };
        return reply;
    });
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Start to port answering, in ms; negative when it never answered.
double startUp(const TempDir& dir, Dependencies dependencies, const FakeHttpServer& first,
               const FakeHttpServer& second) {
    Program program(dir, "qelprnsrv", dependencies);
    const auto port = FreePort();
    const auto start = Clock::now();
    program.Start({"-port", std::to_string(port)}, std::nullopt,
                  {{"QEL_E2E_DOWNLOAD_PORT_1", std::to_string(first.Port())},
                   {"QEL_E2E_DOWNLOAD_PORT_2", std::to_string(second.Port())}});
    if (!program.WaitForPort(port, std::chrono::seconds(120))) return -1;
    const double ms = msSince(start);
    program.CloseInput();
    program.Wait();
    return ms;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s median %8.1f ms  min %8.1f  max %8.1f  (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
                ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    // Sources dated in the past: present files are current; missing ones are fetched.
    const auto past = std::chrono::sys_days(std::chrono::year(2024) / std::chrono::May / 10);
    FakeHttpServer first = downloadSource(past);
    FakeHttpServer second = downloadSource(past);

    std::vector<double> current, fetched, curl;
    for (int i = 0; i < runs; ++i) {
        {
            TempDir dir;  // placeholders written now: newer than the sources
            current.push_back(startUp(dir, Dependencies::Placeholders, first, second));
        }
        {
            TempDir dir;
            fetched.push_back(startUp(dir, Dependencies::AsTheyAre, first, second));
            if (fs::file_size(dir.path() / "iv.exe") != kFileSize || fs::file_size(dir.path() / "spdf.exe") != kFileSize) {
                std::fprintf(stderr, "a fetched file has the wrong size\n");
                return 1;
            }
        }
        {
            TempDir dir;
            const std::string base = first.Url(kDownloadBase);
            const std::string command = "curl -sf -o '" + dir.file("iv.exe") + "' '" + base + "/iv.exe' -o '" +
                                        dir.file("spdf.exe") + "' '" + base + "/spdf.exe'";
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            curl.push_back(msSince(start));
        }
    }
    if (std::any_of(current.begin(), current.end(), [](double ms) { return ms < 0; }) ||
        std::any_of(fetched.begin(), fetched.end(), [](double ms) { return ms < 0; })) {
        std::fprintf(stderr, "the port never answered\n");
        return 1;
    }
    report("start to port, both files current (4 HEADs):", current);
    report("start to port, both files missing (2 x 20 MB GET, 4 HEADs):", fetched);
    report("curl, the same two 20 MB files (one process, 1 conn):", curl);
    return 0;
}
