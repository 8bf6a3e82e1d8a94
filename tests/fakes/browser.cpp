// Stands in for the browser. Run n (counted from 0) records its argument
// vector in "browser-calls/<n>" under the working directory, waits while
// "browser-hold" or "browser-hold-<n>" exists, then writes "exited" beside its
// record and exits with the number in "browser-exit.txt" (0 when there is
// none). A run ended by force never writes "exited".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::create_directories("browser-calls");
    fs::path call;
    int run = 0;
    for (;; ++run) {
        call = fs::path("browser-calls") / std::to_string(run);
        if (fs::create_directory(call)) break;
    }
    {
        std::ofstream out(call / "args", std::ios::binary);
        out << argc << '\n';
        for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    }
    std::ofstream(call / "done").close();  // the record is complete
    const fs::path ownHold = "browser-hold-" + std::to_string(run);
    while (fs::exists("browser-hold") || fs::exists(ownHold))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    std::ifstream("browser-exit.txt") >> status;
    std::ofstream(call / "exited").close();
    return status;
}
