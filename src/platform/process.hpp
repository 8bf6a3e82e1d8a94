#pragma once

namespace qel::platform {

// Ends the process at once with the status, without running static
// destructors while other threads still use the objects they would destroy.
// Everything logged has already been written through, so nothing is lost.
[[noreturn]] void exitNow(int status);

}  // namespace qel::platform
