#include "standard_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "text.h"

namespace launcher {
namespace {

// The name that every read failure shows; no file of that name is opened.
constexpr std::string_view kInputName = "/dev/stdin";
constexpr std::string_view kReadOperation = "read";

// The Ctrl+Z character, which ends console input.
constexpr char kCtrlZ = 0x1A;

// The room that each read is offered, and the gathered input's first capacity.
constexpr std::size_t kReadRoom = 64 * 1024;
constexpr std::size_t kFirstCapacity = 64 * 1024;

Failure readFailure(WindowsApi& api) {
  return Failure::pathFailure(kReadOperation, kInputName, lastErrorFailure(api));
}

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One ReadFile for the whole room (far smaller than 4 GiB): the count placed,
// 0 for the end of input.
Result<std::size_t> readStream(WindowsApi& api, Handle handle, char* room, std::size_t size) {
  const auto request = static_cast<std::uint32_t>(size);
  std::uint32_t read = 0;
  api.SetLastError(0);
  if (!api.ReadFile(handle, room, request, &read)) {
    // A pipe whose writer has closed its end reports ERROR_BROKEN_PIPE: that
    // is the end of the input. Every other code is a failure.
    if (api.GetLastError() == win::ERROR_BROKEN_PIPE) return {};
    return {0, readFailure(api)};
  }
  return {read, {}};
}

// Appends the bytes of one read, growing the gathered input first when they do
// not fit: by doubling, so that the copies of growth stay linear in the input.
// False when the input cannot be held: no larger buffer exists, or memory has
// run out; the gathered bytes are then dropped, so the failure line finds
// memory again.
bool append(std::string& gathered, std::string_view bytes) {
  try {
    if (bytes.size() > gathered.capacity() - gathered.size()) {
      const std::optional<std::size_t> capacity =
          grownCapacity(gathered.size(), bytes.size(), gathered.max_size());
      if (!capacity) return false;
      gathered.reserve(*capacity);
    }
    gathered.append(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

ConsoleInput::ConsoleInput(WindowsApi& api, Handle handle) : api_(api), handle_(handle) {}

Result<std::size_t> ConsoleInput::read(char* room, std::size_t size) {
  while (position_ == pending_.size()) {
    const Result<std::uint32_t> units = readConsole(size);
    if (units.err) return {0, units.err};
    if (units.value == 0) break;
  }
  const std::string_view rest = std::string_view(pending_).substr(position_);
  if (!rest.empty() && rest.front() == kCtrlZ) {
    ++position_;
    return {};
  }
  const std::size_t count = std::min({size, rest.size(), rest.find(kCtrlZ)});
  std::copy_n(rest.data(), count, room);
  position_ += count;
  return {count, {}};
}

// One ReadConsoleW behind the held unit, converted into the pending text.
Result<std::uint32_t> ConsoleInput::readConsole(std::size_t roomSize) {
  const std::size_t held = held_ ? 1 : 0;
  if (held) units_[0] = *held_;
  const auto request = static_cast<std::uint32_t>(std::min(kConsoleUnits - held, roomSize));
  std::uint32_t read = 0;
  api_.SetLastError(0);
  if (!api_.ReadConsoleW(handle_, units_.data() + held, request, &read)) {
    return {0, readFailure(api_)};
  }
  held_.reset();
  pending_.clear();
  position_ = 0;
  convert(std::u16string_view(units_.data(), held + read), read > 0);
  return {read, {}};
}

// Wide decoding, except that a surrogate ending the units is held for the next
// read while the console still gives units: a pair split between two console
// reads is still combined.
void ConsoleInput::convert(std::u16string_view units, bool mayHold) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (!isSurrogate(unit)) {
      appendUtf8(pending_, unit);
    } else if (i + 1 == units.size() && mayHold) {
      held_ = unit;
    } else if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      appendUtf8(pending_,
                 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else {
      appendUtf8(pending_, kReplacementCharacter);
    }
  }
}

std::optional<std::size_t> grownCapacity(std::size_t used, std::size_t more, std::size_t largest) {
  if (used > largest || more > largest - used) return std::nullopt;
  const std::size_t doubled = used <= largest / 2 ? used * 2 : largest;
  return std::max({used + more, doubled, std::min(kFirstCapacity, largest)});
}

Result<std::string> readStandardInput(WindowsApi& api, const StandardStream& input) {
  if (input.kind == StreamKind::absent) return {{}, Failure::fixedText(kInvalidArgument)};
  std::optional<ConsoleInput> console;
  if (input.kind == StreamKind::console) console.emplace(api, input.handle);

  // Every read goes to one room and is appended from there: the room stays in
  // the cache, and the gathered input's spare capacity is not touched before
  // bytes arrive for it. Measured on a pipe, this is faster than reading
  // straight into the gathered input.
  std::string gathered;
  std::array<char, kReadRoom> room;
  for (;;) {
    const Result<std::size_t> read = console
                                         ? console->read(room.data(), room.size())
                                         : readStream(api, input.handle, room.data(), room.size());
    if (read.err) return {{}, read.err};
    if (read.value == 0) break;
    if (!append(gathered, std::string_view(room.data(), read.value))) {
      return {{}, Failure::fixedText(kInputTooLarge)};
    }
  }
  return {std::move(gathered), {}};
}

}  // namespace launcher
