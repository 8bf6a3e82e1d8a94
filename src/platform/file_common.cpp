#include <random>

#include "platform/file.hpp"

namespace qel::platform {

std::string randomDigits(std::size_t count) {
    // One engine per thread, seeded once: receipt jobs run side by side.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    std::string digits(count, '0');
    for (auto& c : digits) c = static_cast<char>('0' + digit(engine));
    return digits;
}

}  // namespace qel::platform
