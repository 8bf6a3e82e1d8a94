// Stands in for the PDF viewer. Each run records its argument vector in a
// folder of its own under "spdf-calls" in the working directory (created
// exclusively, so concurrent runs never share one) with a copy of the file
// it was asked to print (its last argument, when at most 1 MiB), waits while a file
// "spdf-hold" exists, and exits with the number in "spdf-exit.txt" (0 when
// there is none).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::create_directories("spdf-calls");
    fs::path call;
    for (int n = 0;; ++n) {
        call = fs::path("spdf-calls") / std::to_string(n);
        if (fs::create_directory(call)) break;
    }
    {
        // One argument per line, after their count.
        std::ofstream out(call / "args", std::ios::binary);
        out << argc << '\n';
        for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    }
    // The printer may remove the file afterwards: keep what it held.
    std::error_code ec;
    if (argc > 1 && fs::is_regular_file(argv[argc - 1], ec) && fs::file_size(argv[argc - 1], ec) <= (1u << 20))
        fs::copy_file(argv[argc - 1], call / "printed", ec);
    std::ofstream(call / "done").close();  // the record is complete
    while (fs::exists("spdf-hold")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    std::ifstream("spdf-exit.txt") >> status;
    return status;
}
