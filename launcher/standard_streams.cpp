#include "standard_streams.h"

namespace launcher {

StandardStream takeStandardStream(WindowsApi& api, std::uint32_t stdHandle, bool judgeConsole) {
  Handle handle = api.GetStdHandle(stdHandle);
  // The agent must inherit only the duplicates made for it, never these.
  api.SetHandleInformation(handle, win::HANDLE_FLAG_INHERIT, 0);
  if (handle == win::INVALID_HANDLE_VALUE) return {handle, StreamKind::absent};
  if (!judgeConsole) return {handle, StreamKind::stream};
  std::uint32_t mode = 0;
  bool console = api.GetConsoleMode(handle, &mode);
  return {handle, console ? StreamKind::console : StreamKind::stream};
}

}  // namespace launcher
