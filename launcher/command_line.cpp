#include "command_line.h"

#include <cstddef>

namespace launcher {

namespace {

constexpr char kSpace = ' ';
constexpr char kQuote = '"';
constexpr char kBackslash = '\\';
// The only bytes that matter: space and tab force enclosing quotes, and a
// quote or backslash changes how the argument is written.
constexpr std::string_view kWhiteSpace = " \t";
constexpr std::string_view kSpecial = " \t\"\\";

}  // namespace

std::string quoteArgument(std::string_view argument) {
  if (argument.empty()) {
    return "\"\"";
  }
  const bool enclose = argument.find_first_of(kWhiteSpace) != std::string_view::npos;
  if (argument.find_first_of(kSpecial) == std::string_view::npos) {
    return std::string(argument);
  }

  std::string out;
  out.reserve(argument.size() + 2);
  if (enclose) {
    out += kQuote;
  }
  // Backslashes count only in the unbroken run just before a quote or, in an
  // enclosed argument, before the closing quote: there each one is doubled.
  std::size_t backslashes = 0;
  for (const char byte : argument) {
    if (byte == kBackslash) {
      out += kBackslash;
      ++backslashes;
    } else if (byte == kQuote) {
      out.append(backslashes + 1, kBackslash);
      out += kQuote;
      backslashes = 0;
    } else {
      out += byte;
      backslashes = 0;
    }
  }
  if (enclose) {
    out.append(backslashes, kBackslash);
    out += kQuote;
  }
  return out;
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) {
      line += kSpace;
    }
    line += quoteArgument(arguments[i]);
  }
  return line;
}

}  // namespace launcher
