#pragma once

#include <expected>
#include <optional>
#include <string>

namespace qel::common {

// A failure carried as a value. An empty message is still a failure.
struct Error {
    std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

// For operations that have no result beyond success.
using Failure = std::optional<Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace qel::common
