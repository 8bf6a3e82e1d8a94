// Its own executable: it replaces the global allocator to watch how much one
// id file read asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "e2e.hpp"
#include "workstation/workstation.hpp"

namespace {
// The counters change only while this is true, so allocations by gtest and by building the
// Workstation are left out of the measurement.
std::atomic<bool> watching{false};
// Keeps the size of the single biggest request seen while watching.
std::atomic<std::size_t> largestRequest{0};
// Sums every requested size while watching; frees are never subtracted, so it is an upper bound on
// what the read held at once.
std::atomic<std::size_t> totalRequested{0};

// Each replaced operator new and new[] lands here, so the tallies see every allocation the watched
// call makes.
void* allocate(std::size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        totalRequested.fetch_add(size, std::memory_order_relaxed);
        std::size_t seen = largestRequest.load(std::memory_order_relaxed);
        // If another thread stores a larger value first, the failed compare-exchange reloads seen
        // and the loop stops once seen is at least size, so no maximum is lost.
        while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    // malloc(0) may return null, so a zero-byte request asks for one byte; a null from malloc
    // becomes bad_alloc as operator new requires.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every new pairs with free through these deletes; the sized forms ignore the size.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qel::workstation {
namespace {

TEST(IdFileMemory, ATenMegabyteFirstLineIsReadWithinTheLineLimit) {
    testing::TempDir dir;
    const std::string idFile = dir.file("id_cassa.txt");
    // A 10 MiB first line far beyond kMaxIDLine, then a short line; the expected result is still
    // an error.
    testing::WriteFile(idFile, std::string(10 * 1024 * 1024, '1') + "\n12\n");
    const hosts::Hosts noHosts{hosts::VersionTable{}};
    Workstation workstation({.idFile = idFile, .outputShare = dir.path().string()}, noHosts);

    // Reset before enabling watching, so only ReadPositionID is measured.
    largestRequest = 0;
    totalRequested = 0;
    watching = true;
    auto result = workstation.ReadPositionID();
    watching = false;

    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error().message, "nessun id valido all'interno di '" + idFile + "'");
    // One line buffer at the limit and one read buffer; never the line itself.
    EXPECT_LE(largestRequest.load(), 2 * kMaxIDLine);
    EXPECT_LE(totalRequested.load(), 4 * kMaxIDLine);
    std::printf("largest single allocation %zu bytes, %zu bytes in all\n", largestRequest.load(),
                totalRequested.load());
}

}  // namespace
}  // namespace qel::workstation
