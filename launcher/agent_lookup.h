// Finding the launcher's own executable and the agent beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace launcher {

// The full path of the running executable, as the system reports it.
Result<std::string> executablePath(WindowsApi& api);

// The extensions to try after a program's own name, from the value of PATHEXT:
// lower-cased, cut at ";", empty items dropped, "." put in front where it is
// missing. An empty value gives ".com", ".exe", ".bat", ".cmd".
std::vector<std::string> extensionList(std::string_view pathext);

// None when something that is not a directory exists at the path, links and
// mount points followed; else why not. Failures name the path as given.
Failure existenceTest(WindowsApi& api, std::string_view path);

// The path to start for agentExe: agentExe itself, or agentExe with the first
// extension of PATHEXT under which something that is not a directory exists.
Result<std::string> lookUpAgent(WindowsApi& api, std::string_view agentExe);

}  // namespace launcher
