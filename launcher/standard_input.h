// Reading standard input to its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"
#include "standard_streams.h"

namespace launcher {

// Every byte of standard input up to its end. On failure the bytes gathered so
// far are dropped. Stream input arrives byte for byte; console input is read
// as UTF-16 and ends at the first Ctrl+Z; absent input fails with "invalid
// argument". An input that no buffer can hold fails with "input buffer too
// large".
Result<std::string> readStandardInput(WindowsApi& api, const StandardStream& input);

// Console input, read as UTF-16 units and delivered as UTF-8 bytes. The text
// of one console read stays pending until it is delivered; a surrogate that
// ends a read is held and decoded with the next one.
class ConsoleInput {
 public:
  ConsoleInput(WindowsApi& api, Handle handle);

  // One single read into a room of `size` bytes (at least 1): reads the
  // console when nothing is pending, then delivers pending bytes up to the
  // first Ctrl+Z. A Ctrl+Z that comes first is consumed. 0 is the end of input.
  Result<std::size_t> read(char* room, std::size_t size);

  // The most units that one ReadConsoleW call is asked for, a held unit counted.
  static constexpr std::size_t kConsoleUnits = 10000;

 private:
  Result<std::uint32_t> readConsole(std::size_t roomSize);
  void convert(std::u16string_view units, bool mayHold);

  WindowsApi& api_;
  Handle handle_;
  std::array<char16_t, kConsoleUnits> units_{};
  std::optional<char16_t> held_;
  std::string pending_;
  std::size_t position_ = 0;
};

// The capacity that the gathered input grows to when `more` bytes do not fit
// behind its `used` ones: at least double, at most `largest`; none when no
// capacity up to `largest` holds them.
std::optional<std::size_t> grownCapacity(std::size_t used, std::size_t more, std::size_t largest);

}  // namespace launcher
