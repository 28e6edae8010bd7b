// Test agent: stands in for the sign-on agent in end-to-end tests.
//
// It reports on standard output, in one write, what it received, one
// `key=value` line per item, UTF-8, escaped so that each value stays on one
// line; then it ends with the exit code that the test asked for. Orders come
// from its environment:
//   TEST_AGENT_MARK      Windows path of a file created first thing
//   TEST_AGENT_SURVIVE_CONSOLE_EVENTS  when set, a console-control handler
//                        that returns TRUE: Ctrl+C and Ctrl+Break do not end it
//   TEST_AGENT_SLEEP_MS  milliseconds to sleep before reporting
//   TEST_AGENT_STDERR    text written to standard error
//   TEST_AGENT_EXIT      exit code, decimal or 0x-hex (default 0)
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <string>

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

void writeAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

const char* fileType(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR:
      return "char";
    default:
      return "unknown";
  }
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

  char byte = 0;
  DWORD read = 0;
  bool atEnd = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr)
                   ? read == 0
                   : GetLastError() == ERROR_BROKEN_PIPE;
  addLine(report, "stdinAtEnd", atEnd ? "yes" : "no");
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  addLine(report, "stdoutType", fileType(output));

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
  report += "end\n";
  writeAll(output, report);

  if (variable(L"TEST_AGENT_STDERR", value)) {
    writeAll(GetStdHandle(STD_ERROR_HANDLE), utf8(value.c_str(), value.size()));
  }
  unsigned long code = 0;
  if (variable(L"TEST_AGENT_EXIT", value)) {
    bool hex = value.size() > 2 && value[0] == L'0' && (value[1] == L'x' || value[1] == L'X');
    code = std::wcstoul(value.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
  }
  ExitProcess(static_cast<UINT>(code));
}
