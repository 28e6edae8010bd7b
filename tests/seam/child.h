// The seam's test program as its own child process, for the tests of the
// process members. Started as
//
//   windows_api_win32_test.exe --child MODE [ARGUMENT]
//
// it runs the mode instead of the tests:
//   exit CODE       ends at once with the exit code CODE (hex)
//   seam-exit CODE  the same, through the real seam's ExitProcess
//   spin MS         keeps the processor busy for MS milliseconds, then ends with 0
//   sleep MS        sleeps MS milliseconds, then ends with 0
//   report EVENT    writes a report of what it received to its standard output
//                   (UTF-8 "key=value" lines, below), writes kChildErrorText
//                   to its standard error, and sets the event whose handle
//                   value EVENT (hex) names, if it holds one; ends with 0
//
// The report's keys: commandLine, modulePath, currentDirectory, probe (the
// variable SEAM_PROBE, or "<unset>"), startupFlags (dwFlags of its
// STARTUPINFOW, hex), processId (decimal), input (all of its standard input),
// inherited ("yes" when EVENT named an event that it could set).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace seam_test {

inline constexpr std::string_view kChildErrorText = "the child's standard error\n";

// Runs the child mode that the arguments name and ends the process; returns
// only when they name none.
void runChildModeIfAsked(int argc, wchar_t** argv);

// The full path of this program.
std::wstring ownPath();

// A command line that starts this program in a child mode.
std::wstring childCommandLine(std::wstring_view mode, std::wstring_view argument);

// A child's report, by key; empty when it is not one.
std::map<std::string, std::string> parseReport(std::string_view text);

}  // namespace seam_test
