// What the parent programs of the end-to-end tests share: the child's command
// line, its start with the standard handles they choose, and the wait for its
// exit code, which they pass on; kCannotStart when the child could not be
// started or waited for, with a line on standard error that says why.
#pragma once

#include <windows.h>

#include <string>

namespace start_child {

inline constexpr int kCannotStart = 125;

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
inline void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// "<parent>: <what> failed: <last error>" on standard error.
inline void complain(const char* parent, const char* what) {
  const std::string text =
      std::string(parent) + ": " + what + " failed: " + std::to_string(GetLastError()) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// Starts arguments[0] with all the arguments quoted as its command line,
// inheriting handles, with the handles of `startup` (STARTF_USESTDHANDLES),
// and waits for its end.
inline int run(const char* parent, wchar_t** arguments, int count, STARTUPINFOW& startup,
               DWORD creationFlags, void* environment) {
  std::wstring commandLine;
  for (int i = 0; i < count; ++i) {
    if (i > 0) commandLine += L' ';
    appendQuoted(commandLine, arguments[i]);
  }
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(arguments[0], commandLine.data(), nullptr, nullptr, TRUE, creationFlags,
                      environment, nullptr, &startup, &process)) {
    complain(parent, "CreateProcessW");
    return kCannotStart;
  }
  CloseHandle(process.hThread);
  DWORD code = kCannotStart;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    complain(parent, "waiting");
    code = kCannotStart;
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace start_child
