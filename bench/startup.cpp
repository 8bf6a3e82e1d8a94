// Time from process start to the port answering, and resident memory once idle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "e2e.hpp"

int main(int argc, char** argv) {
    using namespace qel::testing;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<double> ms;
    long rss = 0;
    for (int i = 0; i < runs; ++i) {
        TempDir dir;
        Program program(dir);
        const auto port = FreePort();
        // The clock starts before Start, so the figure covers launching the process as well as the
        // program's own start-up.
        const auto start = std::chrono::steady_clock::now();
        program.Start({"-port", std::to_string(port)});
        if (!program.WaitForPort(port, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the port never answered\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Waits 200 ms after the port answers so memory is read once idle; the largest value over
        // all runs is kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rss = std::max(rss, ResidentKb(program.Pid()));
        program.Type("quit\n");
        program.Wait();
    }
    std::sort(ms.begin(), ms.end());
    // The median is element runs/2 after sorting; with 20 runs that is index 10, the upper of the
    // two middle values.
    std::printf("start to port answering: median %.1f ms, max %.1f ms over %d runs\n", ms[ms.size() / 2], ms.back(), runs);
    std::printf("idle resident memory: %ld kB\n", rss);
    return 0;
}
