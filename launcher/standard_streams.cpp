#include "standard_streams.h"

namespace launcher {

StandardStream takeStandardStream(WindowsApi& api, std::uint32_t stdHandle) {
  api.SetLastError(0);
  Handle handle = api.GetStdHandle(stdHandle);
  // The agent must inherit only the duplicates made for it, never these.
  api.SetLastError(0);
  api.SetHandleInformation(handle, win::HANDLE_FLAG_INHERIT, 0);
  if (handle == win::INVALID_HANDLE_VALUE) return {handle, StreamKind::absent};
  std::uint32_t mode = 0;
  api.SetLastError(0);
  bool console = api.GetConsoleMode(handle, &mode);
  return {handle, console ? StreamKind::console : StreamKind::stream};
}

}  // namespace launcher
