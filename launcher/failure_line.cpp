#include "failure_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "local_time.h"
#include "text.h"

namespace launcher {

namespace {

// Units per WriteConsoleW call: older consoles take a call's buffer from a
// 64 KiB shared heap and refuse larger ones.
constexpr std::size_t kConsoleChunkUnits = 16384;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

std::string formLine(WindowsApi& api, const Failure& failure) {
  // The text comes first: the stamp is the moment the line is formed.
  const std::string message = failure.text(api);
  api.SetLastError(0);
  const std::int64_t moment = secondsFromFileTime(api.GetSystemTimeAsFileTime());
  win::TIME_ZONE_INFORMATION info;
  api.SetLastError(0);
  const std::uint32_t zoneResult = api.GetTimeZoneInformation(&info);
  const ZoneSetting zone = zoneSettingFrom(zoneResult, info);

  std::string line = lineHeader(civilTime(moment + offsetAt(zone, moment)));
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

// Writes until every unit is taken or a call fails. A call that reports
// success with no unit taken ends the write too, so a broken console cannot
// keep the launcher looping. A call never ends between the two units of a
// surrogate pair.
void writeConsole(WindowsApi& api, Handle console, const std::u16string& units) {
  std::size_t position = 0;
  while (position < units.size()) {
    std::size_t count = std::min(units.size() - position, kConsoleChunkUnits);
    if (position + count < units.size() && isHighSurrogate(units[position + count - 1])) --count;
    std::uint32_t written = 0;
    api.SetLastError(0);
    if (!api.WriteConsoleW(console, units.data() + position, static_cast<std::uint32_t>(count),
                           &written) ||
        written == 0) {
      return;
    }
    position += std::min<std::size_t>(written, count);
  }
}

}  // namespace

void writeFailureLine(WindowsApi& api, const StandardStream& error, const Failure& failure) {
  const std::string line = formLine(api, failure);
  switch (error.kind) {
    case StreamKind::absent:
      return;
    case StreamKind::stream: {
      // One write; whatever it does not take is lost.
      std::uint32_t written = 0;
      api.SetLastError(0);
      api.WriteFile(error.handle, line.data(), static_cast<std::uint32_t>(line.size()), &written);
      return;
    }
    case StreamKind::console:
      writeConsole(api, error.handle, plainWide(line));
      return;
  }
}

}  // namespace launcher
