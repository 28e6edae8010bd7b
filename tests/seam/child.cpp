/*
 * Lets this test program run as its own child process in one of several modes, and gives the
 * parent the command line that starts such a child and a parser for the child's report.
 * runChildModeIfAsked looks at the arguments and, when they name a mode, runs it and ends the
 * process instead of returning to the tests. The report mode gathers what the child received into
 * key=value lines and writes them to standard output. It then sets the event named by its
 * argument. parseReport turns that text back into a map for the parent.
 */
#include "child.h"

// windows_api.h first: its constants carry the names of <windows.h>'s macros.
#include "support.h"
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <string>

namespace seam_test {
namespace {

// Parsing stops at the first character that is no digit of the base, and text with no digits at
// all gives 0.
unsigned long number(const wchar_t* text, int base) { return std::wcstoul(text, nullptr, base); }

void writeAll(HANDLE handle, std::string_view bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string readAll(HANDLE handle) {
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  // Reads until a read fails or gives nothing, for example once the pipe's write end is closed.
  // Until then it blocks, so a parent that keeps the child's input open never gets the report.
  while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

std::string hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

[[noreturn]] void report(const wchar_t* eventArgument) {
  std::string text;
  auto line = [&text](std::string_view key, const std::string& value) {
    text.append(key).append("=").append(value).append("\n");
  };
  line("commandLine", utf8(GetCommandLineW()));
  wchar_t buffer[32768];
  DWORD size = GetModuleFileNameW(nullptr, buffer, 32768);
  line("modulePath", utf8(std::wstring_view(buffer, size)));
  size = GetCurrentDirectoryW(32768, buffer);
  line("currentDirectory", utf8(std::wstring_view(buffer, size)));
  size = GetEnvironmentVariableW(L"SEAM_PROBE", buffer, 32768);
  line("probe", size == 0 ? std::string("<unset>") : utf8(std::wstring_view(buffer, size)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  line("startupFlags", hex(startup.dwFlags));
  line("processId", std::to_string(GetCurrentProcessId()));
  line("input", readAll(GetStdHandle(STD_INPUT_HANDLE)));
  // The handle value arrives as hex text. SetEvent can succeed only when that value names an event
  // open in this process, which is what the inherited key reports.
  const auto event = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(number(eventArgument, 16)));
  line("inherited", event != nullptr && SetEvent(event) ? "yes" : "no");
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text);
  writeAll(GetStdHandle(STD_ERROR_HANDLE), kChildErrorText);
  ExitProcess(0);
}

}  // namespace

void runChildModeIfAsked(int argc, wchar_t** argv) {
  // Needs the program name, --child, a mode and its argument, four entries in all; with fewer the
  // tests run as usual.
  if (argc < 4 || std::wcscmp(argv[1], L"--child") != 0) return;
  const std::wstring_view mode = argv[2];
  if (mode == L"seam-exit") launcher::realWindowsApi().ExitProcess(number(argv[3], 16));
  if (mode == L"exit") ExitProcess(number(argv[3], 16));
  if (mode == L"spin") {
    // Busy-waits on the tick count, so the child uses processor time for the whole span instead of
    // sleeping.
    const ULONGLONG end = GetTickCount64() + number(argv[3], 10);
    while (GetTickCount64() < end) {
    }
  }
  if (mode == L"sleep") Sleep(number(argv[3], 10));
  if (mode == L"report") report(argv[3]);
  // spin and sleep end here with exit code 0, as do arguments naming no mode that is listed above.
  ExitProcess(0);
}

std::wstring ownPath() {
  wchar_t buffer[32768];
  const DWORD size = GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, size);
}

std::wstring childCommandLine(std::wstring_view mode, std::wstring_view argument) {
  return L"\"" + ownPath() + L"\" --child " + std::wstring(mode) + L" " + std::wstring(argument);
}

std::map<std::string, std::string> parseReport(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    // A last line without its newline makes the whole text no report: the map comes back empty,
    // not partly filled.
    if (newline == std::string_view::npos) return {};
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    // Splits at the first '=', so a value may itself hold '='. A key given twice keeps its last
    // value.
    values[std::string(line.substr(0, equals))] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace seam_test
