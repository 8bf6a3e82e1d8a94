#include "platform/process.hpp"

#include "platform/win_util.hpp"

namespace qel::platform {

void exitNow(int status) { ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status)); ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace qel::platform
