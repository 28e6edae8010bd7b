// The real seam: each member calls the Windows function of the same name and
// nothing else. This is the only file that includes <windows.h>.
//
// windows_api.h comes first: its constants carry the names that <windows.h>
// defines as macros, so below this point only the Windows macros are used.
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");
static_assert(launcher::win::kStartupInfoSize == sizeof(::STARTUPINFOW),
              "the logic passes the size of the whole structure as its cb");

namespace launcher {
namespace {

LPCWSTR in(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
LPWSTR out(char16_t* text) { return reinterpret_cast<LPWSTR>(text); }

std::uint64_t ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

void copySystemTime(const ::SYSTEMTIME& from, win::SYSTEMTIME& to) {
  to.wYear = from.wYear;
  to.wMonth = from.wMonth;
  to.wDayOfWeek = from.wDayOfWeek;
  to.wDay = from.wDay;
  to.wHour = from.wHour;
  to.wMinute = from.wMinute;
  to.wSecond = from.wSecond;
  to.wMilliseconds = from.wMilliseconds;
}

// The handler the system calls; it forwards to the launcher's own.
ConsoleCtrlHandler registeredHandler = nullptr;

BOOL WINAPI forwardConsoleEvent(DWORD ctrlType) {
  return registeredHandler != nullptr && registeredHandler(ctrlType) ? TRUE : FALSE;
}

class Win32Api final : public WindowsApi {
 public:
  std::uint32_t GetLastError() override { return ::GetLastError(); }
  void SetLastError(std::uint32_t code) override { ::SetLastError(code); }

  std::uint32_t SetErrorMode(std::uint32_t mode) override { return ::SetErrorMode(mode); }

  bool SetConsoleCtrlHandler(ConsoleCtrlHandler handler, bool add) override {
    registeredHandler = handler;
    return ::SetConsoleCtrlHandler(forwardConsoleEvent, add ? TRUE : FALSE) != FALSE;
  }

  void ExitProcess(std::uint32_t code) override { ::ExitProcess(code); }

  Handle GetStdHandle(std::uint32_t which) override { return ::GetStdHandle(which); }

  bool SetHandleInformation(Handle object, std::uint32_t mask, std::uint32_t flags) override {
    return ::SetHandleInformation(object, mask, flags) != FALSE;
  }

  bool GetConsoleMode(Handle console, std::uint32_t* mode) override {
    DWORD value = 0;
    BOOL ok = ::GetConsoleMode(console, &value);
    *mode = value;
    return ok != FALSE;
  }

  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t* read) override {
    DWORD count = 0;
    BOOL ok = ::ReadFile(file, buffer, size, &count, nullptr);
    *read = count;
    return ok != FALSE;
  }

  bool ReadConsoleW(Handle console, char16_t* buffer, std::uint32_t size,
                    std::uint32_t* read) override {
    DWORD count = 0;
    BOOL ok = ::ReadConsoleW(console, buffer, size, &count, nullptr);
    *read = count;
    return ok != FALSE;
  }

  bool WriteFile(Handle file, const void* buffer, std::uint32_t size,
                 std::uint32_t* written) override {
    DWORD count = 0;
    BOOL ok = ::WriteFile(file, buffer, size, &count, nullptr);
    *written = count;
    return ok != FALSE;
  }

  bool WriteConsoleW(Handle console, const char16_t* buffer, std::uint32_t size,
                     std::uint32_t* written) override {
    DWORD count = 0;
    BOOL ok = ::WriteConsoleW(console, buffer, size, &count, nullptr);
    *written = count;
    return ok != FALSE;
  }

  Handle CreateFileW(const char16_t* name, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags) override {
    return ::CreateFileW(in(name), access, share, nullptr, disposition, flags, nullptr);
  }

  bool CloseHandle(Handle object) override { return ::CloseHandle(object) != FALSE; }

  std::uint64_t GetSystemTimeAsFileTime() override {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return ticks(now);
  }

  std::uint32_t GetTimeZoneInformation(win::TIME_ZONE_INFORMATION* zone) override {
    ::TIME_ZONE_INFORMATION info{};
    DWORD result = ::GetTimeZoneInformation(&info);
    zone->Bias = info.Bias;
    zone->StandardBias = info.StandardBias;
    zone->DaylightBias = info.DaylightBias;
    copySystemTime(info.StandardDate, zone->StandardDate);
    copySystemTime(info.DaylightDate, zone->DaylightDate);
    for (int i = 0; i < 32; ++i) {
      zone->StandardName[i] = info.StandardName[i];
      zone->DaylightName[i] = info.DaylightName[i];
    }
    return result;
  }

  std::uint32_t FormatMessageW(std::uint32_t flags, std::uint32_t id, std::uint32_t language,
                               char16_t* buffer, std::uint32_t size) override {
    return ::FormatMessageW(flags, nullptr, id, language, out(buffer), size, nullptr);
  }

  std::uint32_t GetModuleFileNameW(char16_t* buffer, std::uint32_t size) override {
    return ::GetModuleFileNameW(nullptr, out(buffer), size);
  }

  std::uint32_t GetSystemDirectoryW(char16_t* buffer, std::uint32_t size) override {
    return ::GetSystemDirectoryW(out(buffer), size);
  }

  bool GetFileAttributesExW(const char16_t* name, win::WIN32_FILE_ATTRIBUTE_DATA* data) override {
    ::WIN32_FILE_ATTRIBUTE_DATA info{};
    BOOL ok = ::GetFileAttributesExW(in(name), GetFileExInfoStandard, &info);
    data->dwFileAttributes = info.dwFileAttributes;
    return ok != FALSE;
  }

  Handle FindFirstFileW(const char16_t* name, win::WIN32_FIND_DATAW* data) override {
    ::WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(in(name), &found);
    data->dwFileAttributes = found.dwFileAttributes;
    data->dwReserved0 = found.dwReserved0;
    return search;
  }

  bool FindClose(Handle search) override { return ::FindClose(search) != FALSE; }

  bool GetFileInformationByHandle(Handle file, win::BY_HANDLE_FILE_INFORMATION* data) override {
    ::BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = ::GetFileInformationByHandle(file, &info);
    data->dwFileAttributes = info.dwFileAttributes;
    return ok != FALSE;
  }

  std::uint32_t GetEnvironmentVariableW(const char16_t* name, char16_t* buffer,
                                        std::uint32_t size) override {
    return ::GetEnvironmentVariableW(in(name), out(buffer), size);
  }

  char16_t* GetEnvironmentStringsW() override {
    return reinterpret_cast<char16_t*>(::GetEnvironmentStringsW());
  }

  bool FreeEnvironmentStringsW(char16_t* block) override {
    return ::FreeEnvironmentStringsW(out(block)) != FALSE;
  }

  Handle GetCurrentProcess() override { return ::GetCurrentProcess(); }

  bool DuplicateHandle(Handle sourceProcess, Handle source, Handle targetProcess, Handle* target,
                       std::uint32_t access, bool inherit, std::uint32_t options) override {
    return ::DuplicateHandle(sourceProcess, source, targetProcess, target, access,
                             inherit ? TRUE : FALSE, options) != FALSE;
  }

  bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, bool inheritHandles,
                      std::uint32_t creationFlags, const char16_t* environment,
                      const char16_t* currentDirectory, const win::STARTUPINFOW* startupInfo,
                      win::PROCESS_INFORMATION* processInformation) override {
    ::STARTUPINFOW info{};
    info.cb = startupInfo->cb;
    info.dwFlags = startupInfo->dwFlags;
    info.hStdInput = startupInfo->hStdInput;
    info.hStdOutput = startupInfo->hStdOutput;
    info.hStdError = startupInfo->hStdError;
    ::PROCESS_INFORMATION process{};
    BOOL ok = ::CreateProcessW(
        in(applicationName), out(commandLine), nullptr, nullptr, inheritHandles ? TRUE : FALSE,
        creationFlags, const_cast<char16_t*>(environment), in(currentDirectory), &info, &process);
    processInformation->hProcess = process.hProcess;
    processInformation->hThread = process.hThread;
    processInformation->dwProcessId = process.dwProcessId;
    processInformation->dwThreadId = process.dwThreadId;
    return ok != FALSE;
  }

  std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override {
    return ::WaitForSingleObject(object, milliseconds);
  }

  bool GetExitCodeProcess(Handle process, std::uint32_t* code) override {
    DWORD value = 0;
    BOOL ok = ::GetExitCodeProcess(process, &value);
    *code = value;
    return ok != FALSE;
  }

  bool GetProcessTimes(Handle process, std::uint64_t* creation, std::uint64_t* exit,
                       std::uint64_t* kernel, std::uint64_t* user) override {
    FILETIME times[4] = {};
    BOOL ok = ::GetProcessTimes(process, &times[0], &times[1], &times[2], &times[3]);
    *creation = ticks(times[0]);
    *exit = ticks(times[1]);
    *kernel = ticks(times[2]);
    *user = ticks(times[3]);
    return ok != FALSE;
  }
};

}  // namespace

WindowsApi& realWindowsApi() {
  static Win32Api api;
  return api;
}

}  // namespace launcher
