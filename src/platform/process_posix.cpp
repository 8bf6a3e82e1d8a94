#include "platform/process.hpp"

#include <unistd.h>

namespace qel::platform {

void exitNow(int status) { ::_exit(status); }

}  // namespace qel::platform
