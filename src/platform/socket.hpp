#pragma once

namespace qel::platform {

// SO_REUSEADDR lets a POSIX server rebind a port that still has connections
// in TIME_WAIT; on Windows it would let a second listener steal a port in use.
extern const bool kReuseAddressIsSafe;

}  // namespace qel::platform
