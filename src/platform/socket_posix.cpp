/*
 * Marks SO_REUSEADDR as fine to use on POSIX systems.
 */
#include "platform/socket.hpp"

namespace qel::platform {

const bool kReuseAddressIsSafe = true;

}  // namespace qel::platform
