// Test-only: splits a command line into arguments the way CommandLineToArgvW
// and the MS C runtime do, so that quoting can be checked without Windows.
//
// The program name (argument 0) is read apart: after an opening quote it runs
// to the next quote, otherwise to the first space or tab; backslashes mean
// nothing there. Every later argument follows these rules:
//   - space and tab outside quotes end an argument; runs of them count as one;
//   - 2n backslashes and a quote give n backslashes, and the quote opens or
//     closes a quoted part;
//   - 2n + 1 backslashes and a quote give n backslashes and a literal quote;
//   - backslashes before anything else stay as they are;
//   - inside a quoted part, two quotes give one literal quote and the part
//     goes on (the MS C runtime since 2008; the quoting under test never
//     writes that sequence).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace launcher::testing {

inline std::vector<std::u16string> splitWindowsCommandLine(const std::u16string& line) {
  const auto isBlank = [](char16_t unit) { return unit == u' ' || unit == u'\t'; };
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  const std::size_t end = line.size();

  std::u16string program;
  if (i < end && line[i] == u'"') {
    for (++i; i < end && line[i] != u'"'; ++i) {
      program += line[i];
    }
    if (i < end) {
      ++i;  // the closing quote
    }
  } else {
    for (; i < end && !isBlank(line[i]); ++i) {
      program += line[i];
    }
  }
  arguments.push_back(program);

  while (true) {
    while (i < end && isBlank(line[i])) {
      ++i;
    }
    if (i >= end) {
      break;
    }
    std::u16string argument;
    bool quoted = false;
    while (i < end && (quoted || !isBlank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t backslashes = 0;
        for (; i < end && line[i] == u'\\'; ++i) {
          ++backslashes;
        }
        if (i < end && line[i] == u'"') {
          argument.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            argument += u'"';
            ++i;
          }
          // An even run leaves the quote to the branch below.
        } else {
          argument.append(backslashes, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < end && line[i + 1] == u'"') {
          argument += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i];
        ++i;
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace launcher::testing
