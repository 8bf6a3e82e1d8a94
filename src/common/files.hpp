#pragma once

#include <string>

namespace qel::common {

// Removes the viewers' scratch files and cache from the working directory.
// Never fails: whatever cannot be removed stays.
void Cleanup();

// False only when the path is known not to be there; doubtful cases count as present.
bool FileExists(const std::string& path);

}  // namespace qel::common
