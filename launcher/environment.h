// The environment handed to the agent.
#pragma once

#include <string>
#include <vector>

#include "windows_api.h"

namespace launcher {

// The launcher's environment entries, in the order Windows holds them.
std::vector<std::string> environmentSnapshot(WindowsApi& api);

// Each name once, compared without regard to case: the last text of a name at
// the place of its first occurrence.
std::vector<std::string> mergeDuplicateNames(const std::vector<std::string>& entries);

// The block for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
std::u16string environmentBlock(const std::vector<std::string>& entries);

}  // namespace launcher
