// Test agent: stands in for the sign-on agent in end-to-end tests.
//
// It reports on standard output, in one write, what it received, one
// `key=value` line per item, UTF-8, escaped so that each value stays on one
// line, and a line `end`; then it ends with the exit code that the test asked
// for. Orders come from its environment:
//   TEST_AGENT_MARK      Windows path of a file created first thing
//   TEST_AGENT_SURVIVE_CONSOLE_EVENTS  when set, a console-control handler
//                        that returns TRUE: Ctrl+C and Ctrl+Break do not end it
//   TEST_AGENT_SLEEP_MS  milliseconds to sleep before reporting
//   TEST_AGENT_STDERR    text written to standard error, before the report
//   TEST_AGENT_REPORT    Windows path of a file that gets the report too, after
//                        standard output, with `stdoutWrite` added before `end`
//   TEST_AGENT_EXIT      exit code, decimal or 0x-hex (default 0)
//
// The keys, in order: commandLine, argc, arg0..argN, stdin (what its standard
// input is, see handleKind), stdinRead (a one-byte read: "end", "byte" or
// "failed <error>"), stdout, stderr, stderrWrite (the write of
// TEST_AGENT_STDERR: "ok", "failed <error>", or "not asked"), inherited (one
// line "<value> <kind>" for each other inheritable handle it holds),
// currentDirectory, modulePath, env (one line per entry of its environment
// block) and, in the report file only, stdoutWrite ("ok" or "failed <error>").
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>
#include <winternl.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// UTF-8 of wide text; an unpaired surrogate becomes U+FFFD.
std::string utf8(const wchar_t* text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < size &&
        static_cast<std::uint16_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<std::uint16_t>(text[i + 1]) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf8(const wchar_t* text) { return utf8(text, std::wcslen(text)); }

// Keeps a value on one line: \\ \r \n \t, other controls and DEL as \xHH.
std::string escaped(const std::string& value) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void addLine(std::string& report, const char* key, const std::string& value) {
  report += key;
  report += '=';
  report += escaped(value);
  report += '\n';
}

// The variable's value, or nothing when it is not set.
bool variable(const wchar_t* name, std::wstring& value) {
  wchar_t buffer[32768];
  DWORD size = GetEnvironmentVariableW(name, buffer, 32768);
  if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  if (size >= 32768) return false;
  value.assign(buffer, size);
  return true;
}

// "ok", "failed <error>", or "failed short <bytes written>".
std::string writeAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return "failed " + std::to_string(GetLastError());
  }
  return written == bytes.size() ? "ok" : "failed short " + std::to_string(written);
}

// The device type of a handle's file, 0 when the query fails. ntdll is
// reached at run time, so the program links against nothing more.
ULONG deviceType(HANDLE handle) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
  FILE_FS_DEVICE_INFORMATION device{};
  IO_STATUS_BLOCK status{};
  if (query == nullptr ||
      query(handle, &status, &device, sizeof device, FileFsDeviceInformation) < 0) {
    return 0;
  }
  return device.DeviceType;
}

// What a handle is: "none" (NULL), "invalid" (INVALID_HANDLE_VALUE, or no
// handle of this process), "console" (GetConsoleMode takes it), "null" (the
// null device: a character device of type FILE_DEVICE_NULL, which Wine gives
// for NUL, for a Unix /dev/null and for other Unix character devices such as
// /dev/zero alike; a read tells them apart), "char" (another character
// device), "disk", "pipe" or "unknown".
std::string handleKind(HANDLE handle) {
  if (handle == nullptr) return "none";
  if (handle == INVALID_HANDLE_VALUE) return "invalid";
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return "console";
  SetLastError(0);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR:
      return deviceType(handle) == FILE_DEVICE_NULL ? "null" : "char";
    default:
      return GetLastError() == ERROR_INVALID_HANDLE ? "invalid" : "unknown";
  }
}

// A one-byte read: "end" when the input is at its end (no byte, or a pipe
// whose writer has gone), "byte" when one came, else "failed <error>".
std::string readOneByte(HANDLE handle) {
  char byte = 0;
  DWORD read = 0;
  if (ReadFile(handle, &byte, 1, &read, nullptr)) return read == 0 ? "end" : "byte";
  DWORD error = GetLastError();
  return error == ERROR_BROKEN_PIPE ? "end" : "failed " + std::to_string(error);
}

// Every handle value below this is looked at for inheritable handles; a
// process this small holds far fewer.
constexpr std::uintptr_t kHandleValueBound = 0x1000;

// The inheritable handles the process holds other than its three standard
// ones, as "<value> <kind>". Under Wine a process started from Unix holds its
// standard handles at 8, 0xC and 0x10, all three inheritable, and a child
// gets those named in its STARTUPINFOW inheritable too; the handles that Wine
// opens in a process for itself (4, and 0x14 on) are not. So a process that
// inherited nothing else lists none.
std::vector<std::string> otherInheritedHandles(const HANDLE (&standard)[3]) {
  static const char hex[] = "0123456789abcdef";
  std::vector<std::string> found;
  for (std::uintptr_t value = 4; value < kHandleValueBound; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags) || (flags & HANDLE_FLAG_INHERIT) == 0) continue;
    if (handle == standard[0] || handle == standard[1] || handle == standard[2]) continue;
    std::string text;
    for (std::uintptr_t rest = value; rest != 0; rest >>= 4) {
      text.insert(text.begin(), hex[rest & 0xF]);
    }
    found.push_back("0x" + text + " " + handleKind(handle));
  }
  return found;
}

// Takes every console event, so that only the test's own timeout ends the agent.
BOOL WINAPI survive(DWORD) { return TRUE; }

}  // namespace

int wmain(int, wchar_t**) {
  std::wstring value;
  if (variable(L"TEST_AGENT_SURVIVE_CONSOLE_EVENTS", value)) SetConsoleCtrlHandler(survive, TRUE);
  if (variable(L"TEST_AGENT_MARK", value)) {
    HANDLE mark = CreateFileW(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  }
  if (variable(L"TEST_AGENT_SLEEP_MS", value)) Sleep(std::wcstoul(value.c_str(), nullptr, 10));

  // Looked at before the agent opens anything of its own.
  const HANDLE standard[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE)};
  const std::vector<std::string> inherited = otherInheritedHandles(standard);

  std::string report;
  const wchar_t* commandLine = GetCommandLineW();
  addLine(report, "commandLine", utf8(commandLine));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  if (argv == nullptr) argc = 0;
  addLine(report, "argc", std::to_string(argc));
  for (int i = 0; i < argc; ++i) {
    addLine(report, ("arg" + std::to_string(i)).c_str(), utf8(argv[i]));
  }
  if (argv != nullptr) LocalFree(argv);

  addLine(report, "stdin", handleKind(standard[0]));
  addLine(report, "stdinRead", readOneByte(standard[0]));
  addLine(report, "stdout", handleKind(standard[1]));
  addLine(report, "stderr", handleKind(standard[2]));
  std::string errorWrite = "not asked";
  if (variable(L"TEST_AGENT_STDERR", value)) {
    errorWrite = writeAll(standard[2], utf8(value.c_str(), value.size()));
  }
  addLine(report, "stderrWrite", errorWrite);
  for (const std::string& handle : inherited) addLine(report, "inherited", handle);

  wchar_t directory[32768];
  DWORD directorySize = GetCurrentDirectoryW(32768, directory);
  addLine(report, "currentDirectory", utf8(directory, directorySize < 32768 ? directorySize : 0));
  wchar_t module[32768];
  DWORD moduleSize = GetModuleFileNameW(nullptr, module, 32768);
  addLine(report, "modulePath", utf8(module, moduleSize));

  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != 0;
       entry += std::wcslen(entry) + 1) {
    addLine(report, "env", utf8(entry));
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  const std::string outputWrite = writeAll(standard[1], report + "end\n");
  // The copy tells how the write to standard output went, which the report
  // there cannot: a test reads it when standard output leads nowhere.
  if (variable(L"TEST_AGENT_REPORT", value)) {
    addLine(report, "stdoutWrite", outputWrite);
    HANDLE file = CreateFileW(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      writeAll(file, report + "end\n");
      CloseHandle(file);
    }
  }

  unsigned long code = 0;
  if (variable(L"TEST_AGENT_EXIT", value)) {
    bool hex = value.size() > 2 && value[0] == L'0' && (value[1] == L'x' || value[1] == L'X');
    code = std::wcstoul(value.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
  }
  ExitProcess(static_cast<UINT>(code));
}
