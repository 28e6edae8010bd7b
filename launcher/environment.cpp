#include "environment.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "text.h"

namespace launcher {

namespace {

// The snapshot reads no further than this many units of the launcher's block.
// Entries whose terminating zero lies beyond the limit are not taken: a block
// that long has lost its end, and the snapshot stops at the limit.
constexpr std::size_t kMaxEnvironmentUnits = 16'777'216;

}  // namespace

std::vector<std::string> environmentSnapshot(WindowsApi& api) {
  std::vector<std::string> entries;
  api.SetLastError(0);
  char16_t* const block = api.GetEnvironmentStringsW();
  if (block == nullptr) {
    return entries;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < kMaxEnvironmentUnits; ++i) {
    if (block[i] != 0) {
      continue;
    }
    if (i == start) {
      break;  // the empty entry that ends the block
    }
    entries.push_back(fromWide(std::u16string_view(block + start, i - start)));
    start = i + 1;
  }
  api.SetLastError(0);
  api.FreeEnvironmentStringsW(block);
  return entries;
}

std::vector<std::string> mergeDuplicateNames(const std::vector<std::string>& entries) {
  std::vector<std::string> merged;
  merged.reserve(entries.size());
  // Lower-cased name -> position of its entry in the output.
  std::unordered_map<std::string, std::size_t> positions;
  positions.reserve(entries.size());
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      merged.push_back(entry);
      continue;
    }
    const auto [it, inserted] =
        positions.try_emplace(lowercase(std::string_view(entry).substr(0, equals)), merged.size());
    if (inserted) {
      merged.push_back(entry);
    } else {
      merged[it->second] = entry;
    }
  }
  return merged;
}

std::u16string environmentBlock(const std::vector<std::string>& entries) {
  if (entries.empty()) {
    return std::u16string(2, u'\0');
  }
  std::string text;
  for (const std::string& entry : entries) {
    text += entry;
    text += '\0';
  }
  text += '\0';
  return plainWide(text);
}

}  // namespace launcher
