/*
 * Builds the cmd.exe command line for a batch agent, and refuses any path or argument byte that
 * cannot stay data. batchCommandLine checks the path and every argument after the first, then
 * wraps the quoted path and each quoted argument in one outer pair of quotes after the cmd.exe
 * options.
 */
#include "batch_command_line.h"

#include <algorithm>
#include <cstddef>

namespace launcher {
namespace {

// /d skips AutoRun commands and /v:OFF turns off delayed expansion, so `!` stays data; /e:ON keeps
// the substring syntax that kEscapedPercent needs.
constexpr std::string_view kCmdOptions = "cmd.exe /e:ON /v:OFF /d /c ";
// cmd.exe reads `%` and then an empty substring of %cd%: one plain `%`.
constexpr std::string_view kEscapedPercent = "%%cd:~,%";

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

bool validArgument(std::string_view argument) {
  return std::none_of(argument.begin(), argument.end(),
                      [](char c) { return c == '"' || isControl(static_cast<unsigned char>(c)); });
}

bool validBatchPath(std::string_view path) {
  return path.find_first_of("\"%^") == std::string_view::npos &&
         (path.empty() || path.back() != '\\');
}

void appendArgument(std::string& line, std::string_view argument) {
  line += '"';
  std::size_t trailingBackslashes = 0;
  for (char c : argument) {
    if (c == '%') {
      line += kEscapedPercent;
    } else {
      line += c;
    }
    trailingBackslashes = c == '\\' ? trailingBackslashes + 1 : 0;
  }
  line.append(trailingBackslashes, '\\');
  line += '"';
}

}  // namespace

bool isBatchFile(std::string_view path) {
  // Trailing dots and spaces are cut, so "run.BAT. " is tested as "run.BAT". A path made only of
  // dots and spaces leaves an empty name, which matches neither extension.
  std::size_t end = path.find_last_not_of(". ");
  std::string_view name =
      end == std::string_view::npos ? std::string_view() : path.substr(0, end + 1);
  return endsWithNoCase(name, ".bat") || endsWithNoCase(name, ".cmd");
}

Result<std::string> batchCommandLine(std::string_view batchPath,
                                     const std::vector<std::string>& arguments) {
  // arguments[0] is skipped because the batch path replaces it. For an empty vector the range
  // starts at begin, so nothing is checked.
  if (!validBatchPath(batchPath) ||
      !std::all_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                   [](const std::string& argument) { return validArgument(argument); })) {
    return {{}, Failure::fixedText(kInvalidArgument)};
  }
  std::string line(kCmdOptions);
  line += "\"\"";
  line += batchPath;
  line += '"';
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    line += ' ';
    appendArgument(line, arguments[index]);
  }
  line += '"';
  return {std::move(line), Failure()};
}

}  // namespace launcher
