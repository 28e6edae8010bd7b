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
#include "start_child.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    start_child::complain("start_without_output", "reading the arguments");
    return start_child::kCannotStart;
  }
  STARTUPINFOW startup = {};
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = INVALID_HANDLE_VALUE;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  SetHandleInformation(GetStdHandle(STD_OUTPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
  for (HANDLE handle : {startup.hStdInput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return start_child::run("start_without_output", argv + 1, argc - 1, startup, 0, nullptr);
}
