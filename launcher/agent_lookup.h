// Finding the launcher's own executable and the agent beside it.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"

namespace launcher {

// The full path of the running executable, as the system reports it.
Result<std::string> executablePath(WindowsApi& api);

// The path to start for agentExe: agentExe itself, or agentExe with the first
// extension of PATHEXT under which something that is not a directory exists.
Result<std::string> lookUpAgent(WindowsApi& api, std::string_view agentExe);

}  // namespace launcher
