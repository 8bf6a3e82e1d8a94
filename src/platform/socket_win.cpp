/*
 * Marks SO_REUSEADDR as not to be used on Windows.
 */
#include "platform/socket.hpp"

namespace qel::platform {

const bool kReuseAddressIsSafe = false;

}  // namespace qel::platform
