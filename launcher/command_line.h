// The agent's command line, by the Windows convention for quoting arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace launcher {

// One argument as written on a command line.
std::string quoteArgument(std::string_view argument);

// The quoted arguments joined by single spaces.
std::string buildCommandLine(const std::vector<std::string>& arguments);

// The command line as Windows takes it: exactly
// terminatedWide(buildCommandLine(arguments)), built straight from the
// arguments, with no command line as text beside it. Refused with "invalid
// argument" when an argument holds a NUL byte.
Result<std::u16string> wideCommandLine(const std::vector<std::string>& arguments);

}  // namespace launcher
