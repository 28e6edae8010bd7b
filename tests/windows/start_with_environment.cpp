// Starts a program with an environment block made only of the given entries:
//
//   start_with_environment.exe NAME=VALUE ... -- program.exe [arguments...]
//
// Wine takes some variables (PATHEXT among them) from its registry whatever the
// Unix environment says; a block passed to CreateProcessW is taken as it is.
// The child gets this program's standard handles and its exit code is passed
// on; 125 means the child could not be started.
#include <windows.h>

#include <cwchar>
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
  const std::string text = std::string("start_with_environment: ") + what +
                           " failed: " + std::to_string(GetLastError()) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring block;
  int i = 1;
  for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
    block += argv[i];
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  if (i + 1 >= argc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    complain("reading the arguments");
    return kCannotStart;
  }
  const std::wstring program = argv[i + 1];
  std::wstring commandLine;
  for (int j = i + 1; j < argc; ++j) {
    if (j > i + 1) commandLine += L' ';
    appendQuoted(commandLine, argv[j]);
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process)) {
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
