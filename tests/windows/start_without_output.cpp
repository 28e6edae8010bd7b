// Starts a program whose standard output is INVALID_HANDLE_VALUE, which no
// Unix parent can give it:
//
//   start_without_output.exe program.exe [arguments...]
//
// The child gets this program's standard input and standard error, and
// nothing else: this program's own standard output is made non-inheritable
// first. Its exit code is passed on; 125 means it could not be started.
//
// Under Wine the child's GetStdHandle(STD_OUTPUT_HANDLE) gives NULL all the
// same: Wine sets every standard handle that is no handle of the child to
// NULL as the child starts (the child's parameters still hold
// INVALID_HANDLE_VALUE while it is suspended). On Windows it is
// INVALID_HANDLE_VALUE.
#include <windows.h>

#include <string>

namespace {

constexpr int kCannotStart = 125;

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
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

void complain(const char* what) {
  const std::string text = std::string("start_without_output: ") + what +
                           " failed: " + std::to_string(GetLastError()) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    complain("reading the arguments");
    return kCannotStart;
  }
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    appendQuoted(commandLine, argv[i]);
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = INVALID_HANDLE_VALUE;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  SetHandleInformation(GetStdHandle(STD_OUTPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
  for (HANDLE handle : {startup.hStdInput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    complain("CreateProcessW");
    return kCannotStart;
  }
  CloseHandle(process.hThread);
  DWORD code = kCannotStart;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    complain("waiting");
    code = kCannotStart;
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
