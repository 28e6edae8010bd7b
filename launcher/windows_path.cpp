#include "windows_path.h"

namespace launcher {
namespace {

// Paths this long or longer get the extended-length form: below it, with room
// for an 8.3 name, the plain form stays within the classic 260-unit limit.
constexpr std::size_t kExtendedLengthFrom = 248;
constexpr std::string_view kExtendedLengthPrefix = "\\\\?";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The element that starts at position: ".", "..", or something else.
bool isDotElement(std::string_view path, std::size_t position) {
  return path[position] == '.' && (position + 1 == path.size() || isSeparator(path[position + 1]));
}

bool isDotDotElement(std::string_view path, std::size_t position) {
  return position + 1 < path.size() && path[position] == '.' && path[position + 1] == '.' &&
         (position + 2 == path.size() || isSeparator(path[position + 2]));
}

std::string withBackslashes(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

}  // namespace

std::size_t volumeLength(std::string_view path) {
  const std::size_t n = path.size();
  if (n < 2) return 0;
  if (path[1] == ':' && isAsciiLetter(path[0])) return 2;
  if (n >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
      path[2] != '.') {
    // "\\server\share": the first separator after the server name, then a
    // share name that runs to the next separator or the end.
    for (std::size_t i = 3; i <= n - 2; ++i) {
      if (!isSeparator(path[i])) continue;
      std::size_t end = i + 1;
      if (isSeparator(path[end]) || path[end] == '.') return 0;
      while (end < n && !isSeparator(path[end])) ++end;
      return end;
    }
  }
  return 0;
}

std::string cleanPath(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  const std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    if (volume > 2) return withBackslashes(std::string(path));
    return std::string(path) + ".";
  }

  const bool rooted = isSeparator(rest[0]);
  std::string out;
  // Where the part that ".." may remove begins: after the leading "\" and
  // after any ".." elements already written.
  std::size_t fixedPrefix = 0;
  if (rooted) {
    out.push_back('\\');
    fixedPrefix = 1;
  }
  for (std::size_t r = 0; r < rest.size();) {
    if (isSeparator(rest[r])) {
      ++r;
    } else if (isDotElement(rest, r)) {
      ++r;
    } else if (isDotDotElement(rest, r)) {
      r += 2;
      if (out.size() > fixedPrefix) {
        std::size_t w = out.size() - 1;
        while (w > fixedPrefix && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('\\');
        out += "..";
        fixedPrefix = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1 : 0)) out.push_back('\\');
      while (r < rest.size() && !isSeparator(rest[r])) out.push_back(rest[r++]);
    }
  }
  if (out.empty()) out.push_back('.');
  return withBackslashes(out.insert(0, path.substr(0, volume)));
}

std::string directoryPart(std::string_view path) {
  const std::size_t volume = volumeLength(path);
  std::size_t end = path.size();
  while (end > volume && !isSeparator(path[end - 1])) --end;
  const std::string directory = cleanPath(path.substr(volume, end - volume));
  if (directory == "." && volume > 2) return std::string(path.substr(0, volume));
  std::string result(path.substr(0, volume));
  return result += directory;
}

std::string joinPath(std::string_view first, std::string_view second) {
  std::string joined(first);
  joined += '\\';
  joined += second;
  return cleanPath(joined);
}

std::string extendedLengthPath(std::string_view path) {
  if (path.size() < kExtendedLengthFrom) return std::string(path);
  if (!(isAsciiLetter(path[0]) || isAsciiDigit(path[0])) || path[1] != ':' ||
      !isSeparator(path[2])) {
    return std::string(path);
  }
  std::string out(kExtendedLengthPrefix);
  for (std::size_t r = 0; r < path.size();) {
    if (isSeparator(path[r]) || isDotElement(path, r)) {
      ++r;
    } else if (isDotDotElement(path, r)) {
      return std::string(path);
    } else {
      out.push_back('\\');
      while (r < path.size() && !isSeparator(path[r])) out.push_back(path[r++]);
    }
  }
  // Only the drive is left ("\\?\D:"): its root needs the final "\".
  if (out.size() == kExtendedLengthPrefix.size() + 3) out.push_back('\\');
  return out;
}

}  // namespace launcher
