// Starts a program with an environment block made only of the given entries:
//
//   start_with_environment.exe NAME=VALUE ... -- program.exe [arguments...]
//
// Wine takes some variables (PATHEXT among them) from its registry whatever the
// Unix environment says; a block passed to CreateProcessW is taken as it is.
// The child gets this program's standard handles and its exit code is passed
// on; 125 means the child could not be started.
#include <cwchar>
#include <string>

#include "start_child.h"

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
    start_child::complain("start_with_environment", "reading the arguments");
    return start_child::kCannotStart;
  }
  STARTUPINFOW startup = {};
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return start_child::run("start_with_environment", argv + i + 1, argc - i - 1, startup,
                          CREATE_UNICODE_ENVIRONMENT, block.data());
}
