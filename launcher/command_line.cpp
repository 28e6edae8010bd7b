#include "command_line.h"

#include <algorithm>
#include <cstddef>

#include "text.h"

namespace launcher {

namespace {

constexpr char kSpace = ' ';
constexpr char kQuote = '"';
constexpr char kBackslash = '\\';
constexpr char kTab = '\t';

// The only bytes that matter: space and tab force enclosing quotes, and a
// quote or backslash changes how the argument is written.
bool isSpaceOrTab(char byte) { return byte == kSpace || byte == kTab; }
bool isSpecial(char byte) { return isSpaceOrTab(byte) || byte == kQuote || byte == kBackslash; }

// The count of backslashes that end the text.
std::size_t trailingBackslashes(std::string_view text) {
  const std::size_t last = text.find_last_not_of(kBackslash);
  return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

// Writes the argument as quoted to `out`, which appends bytes: a std::string,
// or WideOutput below. What quoting adds is ASCII only, and the argument's own
// bytes go out in runs that lie between such bytes.
template <class Output>
void writeQuoted(std::string_view argument, Output& out) {
  if (argument.empty()) {
    out.append(2, kQuote);
    return;
  }
  const auto firstSpecial = std::find_if(argument.begin(), argument.end(), isSpecial);
  if (firstSpecial == argument.end()) {
    out.append(argument);
    return;
  }
  const bool enclose = std::find_if(firstSpecial, argument.end(), isSpaceOrTab) != argument.end();
  if (enclose) {
    out.append(1, kQuote);
  }
  // The argument goes out as it is, run by run up to each quote. Backslashes
  // count only in the unbroken run just before a quote or, in an enclosed
  // argument, before the closing quote: there each one is doubled.
  std::string_view rest = argument;
  for (std::size_t quote; (quote = rest.find(kQuote)) != std::string_view::npos;) {
    const std::string_view run = rest.substr(0, quote);
    out.append(run);
    out.append(trailingBackslashes(run) + 1, kBackslash);
    out.append(1, kQuote);
    rest.remove_prefix(quote + 1);
  }
  out.append(rest);
  if (enclose) {
    out.append(trailingBackslashes(rest), kBackslash);
    out.append(1, kQuote);
  }
}

template <class Output>
void writeCommandLine(const std::vector<std::string>& arguments, Output& out) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) {
      out.append(1, kSpace);
    }
    writeQuoted(arguments[i], out);
  }
}

// Writes the command line straight as wide units. It is cut only next to the
// ASCII bytes that quoting and joining add, so its parts encode to the units
// of the whole (appendPlainWide).
struct WideOutput {
  std::u16string& units;

  void append(std::string_view bytes) { appendPlainWide(units, bytes); }
  void append(std::size_t count, char asciiByte) {
    units.append(count, static_cast<char16_t>(asciiByte));
  }
};

}  // namespace

std::string quoteArgument(std::string_view argument) {
  std::string out;
  writeQuoted(argument, out);
  return out;
}

std::string buildCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  writeCommandLine(arguments, line);
  return line;
}

Result<std::u16string> wideCommandLine(const std::vector<std::string>& arguments) {
  // Quoting adds no NUL byte: the line holds one exactly when an argument does.
  for (const std::string& argument : arguments) {
    if (Failure err = nulByteFailure(argument)) return {{}, err};
  }
  // Room for every byte with enclosing quotes and a space each, and the zero
  // unit: no byte gives more than one unit, and only escapes add more bytes.
  std::size_t room = 1;
  for (const std::string& argument : arguments) room += argument.size() + 3;
  std::u16string line;
  line.reserve(room);
  WideOutput out{line};
  writeCommandLine(arguments, out);
  line.push_back(u'\0');
  return {std::move(line), Failure()};
}

}  // namespace launcher
