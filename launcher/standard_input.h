// Reading standard input to its end.
#pragma once

#include <string>

#include "failure.h"
#include "standard_streams.h"

namespace launcher {

// Every byte of standard input up to its end. On failure the bytes gathered so
// far are dropped.
Result<std::string> readStandardInput(WindowsApi& api, const StandardStream& input);

}  // namespace launcher
