// Fuzzes the white-space trim and the wide conversions against their plain
// definitions. The input is read once as text and once as UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "../text_reference.h"
#include "text.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void checkText(std::string_view text) {
  const std::string_view trimmed = launcher::trimWhiteSpace(text);
  check(trimmed == launcher::reference::trimBySteps(text));
  check(trimmed.empty() || (trimmed.data() >= text.data() &&
                            trimmed.data() + trimmed.size() <= text.data() + text.size()));

  const std::u16string plain = launcher::plainWide(text);
  const std::string decoded = launcher::fromWide(plain);
  check(decoded == launcher::reference::repaired(text));
  // Decoded text is well-formed, so a second round changes nothing.
  check(launcher::fromWide(launcher::plainWide(decoded)) == decoded);

  const launcher::Result<std::u16string> terminated = launcher::terminatedWide(text);
  if (text.find('\0') != std::string_view::npos) {
    check(terminated.err && terminated.value.empty());
  } else {
    check(!terminated.err && terminated.value == plain + u'\0');
  }
}

void checkUnits(std::u16string_view units) {
  check(launcher::plainWide(launcher::fromWide(units)) ==
        launcher::reference::pairedSurrogatesOnly(units));
  check(launcher::fromWideUntilZero(units) ==
        launcher::fromWide(units.substr(0, units.find(u'\0'))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view of libFuzzer's own buffer, so that a read past its end is caught.
  checkText(std::string_view(reinterpret_cast<const char*>(data), size));

  // Units in a buffer of their own exact size, for the same reason.
  std::vector<char16_t> units(size / 2);
  for (std::size_t index = 0; index < units.size(); ++index) {
    units[index] = static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
  }
  checkUnits(std::u16string_view(units.data(), units.size()));
  return 0;
}
