// Windows path rules, lexical only: nothing here asks the system.
// Both "\" and "/" are read as separators; "\" is written.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The directory part of a path, cleaned.
std::string directoryPart(std::string_view path);

// The two elements joined with "\" and cleaned.
std::string joinPath(std::string_view first, std::string_view second);

// The path without "." elements, resolved ".." elements and doubled separators.
std::string cleanPath(std::string_view path);

}  // namespace launcher
