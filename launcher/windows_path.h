// Windows path rules, lexical only: nothing here asks the system.
// Both "\" and "/" are read as separators; "\" is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launcher {

// The length of the leading volume: a drive ("D:", 2 bytes), a share
// ("\\server\share", more than 2 bytes), or 0 when there is none.
std::size_t volumeLength(std::string_view path);

// The directory part of a path, cleaned.
std::string directoryPart(std::string_view path);

// The two elements joined with "\" and cleaned.
std::string joinPath(std::string_view first, std::string_view second);

// The path without "." elements, resolved ".." elements and doubled separators.
std::string cleanPath(std::string_view path);

// The form in which a path is handed to file queries: a path of 248 bytes or
// more that begins with a letter or digit, ":" and a separator ("D:\...") and
// holds no ".." element becomes "\\?\D:\...", "." elements and doubled
// separators dropped; any other path stays as it is.
std::string extendedLengthPath(std::string_view path);

}  // namespace launcher
