// The launcher's three standard streams, fixed once at start-up.
#pragma once

#include <cstdint>

#include "windows_api.h"

namespace launcher {

enum class StreamKind {
  absent,   // the handle is INVALID_HANDLE_VALUE
  console,  // GetConsoleMode succeeded on the handle
  stream,   // every other handle: a file, a pipe, the null device, NULL
};

struct StandardStream {
  Handle handle = nullptr;
  StreamKind kind = StreamKind::absent;
};

// Takes one standard handle (STD_INPUT_HANDLE, STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE) as the system gives it and makes it non-inheritable, so
// that the agent inherits only what is duplicated for it; its kind is decided
// once, by GetConsoleMode.
StandardStream takeStandardStream(WindowsApi& api, std::uint32_t stdHandle);

}  // namespace launcher
