// The agent's command line, by the Windows convention for quoting arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// One argument as written on a command line.
std::string quoteArgument(std::string_view argument);

// The quoted arguments joined by single spaces.
std::string buildCommandLine(const std::vector<std::string>& arguments);

}  // namespace launcher
