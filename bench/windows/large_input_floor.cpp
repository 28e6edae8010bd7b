// The baseline for the large-input benchmark: the least a parent can do to
// hand a large standard input to the agent. It reads standard input to its end
// into one buffer that already holds the start of the command line (the
// agent's path beside this program, a space and "--idpUrl="; the path quoted
// by the launcher's rules, which leave it unchanged when it holds no space or
// tab), quotes the input by the same rules when it holds one of the bytes that
// quoting cares about, converts the command line to UTF-16 once with
// MultiByteToWideChar, starts the agent with CreateProcessW, waits for it and
// returns its exit code.
//
// The agent gets what the launcher gives it: an inheritable duplicate of
// standard output, the null device (opened inheritable) for standard input and
// standard error, the environment block as GetEnvironmentStringsW gives it
// (not merged) with CREATE_UNICODE_ENVIRONMENT. It does not trim the input,
// look for NUL bytes or look the agent up: for the benchmark's input and
// layout none of that changes anything.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr DWORD kReadRoom = 65536;

// The input so far: a plain C buffer, grown by doubling with realloc, so that
// room not yet read into is never touched.
struct Buffer {
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  bool reserve(size_t wanted) {
    if (wanted <= capacity) return true;
    size_t grown = capacity < kReadRoom ? kReadRoom : capacity * 2;
    while (grown < wanted) grown *= 2;
    char* moved = static_cast<char*>(std::realloc(data, grown));
    if (moved == nullptr) return false;
    data = moved;
    capacity = grown;
    return true;
  }
  bool append(std::string_view bytes) {
    if (!reserve(size + bytes.size())) return false;
    std::memcpy(data + size, bytes.data(), bytes.size());
    size += bytes.size();
    return true;
  }
};

std::string utf8(const std::wstring& wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The bytes that quoting cares about, looked for in one plain pass each.
// (find_first_of costs a call of memchr per byte with MinGW's library, which
// is several times slower under Wine.)
bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool isSpecial(char c) { return isSpaceOrTab(c) || c == '"' || c == '\\'; }

// The argument by the Windows convention: unchanged when it holds no space,
// tab, quote or backslash; else enclosed in quotes when it holds a space or
// tab, each quote escaped with its run of backslashes doubled, and a trailing
// run doubled before the closing quote.
std::string quoted(std::string_view argument) {
  if (std::none_of(argument.begin(), argument.end(), isSpecial)) return std::string(argument);
  const bool enclose = std::any_of(argument.begin(), argument.end(), isSpaceOrTab);
  std::string out = enclose ? "\"" : "";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '"') out.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  if (enclose) out.append(backslashes, '\\') += '"';
  return out;
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring agent(self, length);
  agent.erase(agent.find_last_of(L'\\') + 1);
  agent += L"vemra-saml.exe";

  const std::string agentText = quoted(utf8(agent));
  const std::string prefix = agentText + " --idpUrl=";

  Buffer line;
  if (!line.append(prefix)) return 1;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Each read goes to one small room and is appended from there. Under Wine
  // this is faster than reading into fresh pages of the buffer, and it keeps
  // the buffer's spare capacity untouched (Wine touches every page of the room
  // that a read is given).
  static char room[kReadRoom];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(input, room, kReadRoom, &read, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return 1;
    }
    if (read == 0) break;
    if (!line.append(std::string_view(room, read))) return 1;
  }

  // The same quoting as the launcher's; the benchmark's input needs none.
  const std::string_view url(line.data + prefix.size(), line.size - prefix.size());
  if (std::any_of(url.begin(), url.end(), isSpecial)) {
    const std::string rebuilt = agentText + " " + quoted("--idpUrl=" + std::string(url));
    line.size = 0;
    if (!line.append(rebuilt)) return 1;
  }

  const int units =
      MultiByteToWideChar(CP_UTF8, 0, line.data, static_cast<int>(line.size), nullptr, 0);
  wchar_t* commandLine = new wchar_t[static_cast<size_t>(units) + 1];
  MultiByteToWideChar(CP_UTF8, 0, line.data, static_cast<int>(line.size), commandLine, units);
  commandLine[units] = L'\0';

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nullIn = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE nullErr = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE output = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                  &output, 0, TRUE, DUPLICATE_SAME_ACCESS);

  STARTUPINFOW startupInfo{};
  startupInfo.cb = sizeof startupInfo;
  startupInfo.dwFlags = STARTF_USESTDHANDLES;
  startupInfo.hStdInput = nullIn;
  startupInfo.hStdOutput = output;
  startupInfo.hStdError = nullErr;
  wchar_t* environment = GetEnvironmentStringsW();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(agent.c_str(), commandLine, nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment, nullptr, &startupInfo, &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(output);
  CloseHandle(nullIn);
  CloseHandle(nullErr);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
