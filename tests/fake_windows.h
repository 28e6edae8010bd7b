// A scripted stand-in for Windows.
//
// Every Windows call is recorded by name, in order, in `calls` (GetLastError
// and SetLastError are not). Each call has a hook, `on<Name>`, with the
// member's own signature; a test sets the hooks it needs, and a call whose
// hook is empty gives the default answer described beside it. A hook scripts
// a failure with `return fail(code, result)`, which sets `lastError` and
// returns the failure value; a code of 0 is a call that fails without setting
// the last error.
//
// The logic clears the last error before every call, also one whose result it
// ignores. The stand-in holds it to that in every test: the last error starts
// stale (kStaleLastError), every call leaves that value behind as a successful
// Windows call may, and each call notes the last error it found. One that
// found another value than 0 is named in `unclearedCalls`, and the stand-in
// fails the test that made it when it is destroyed.
//
// Nothing else of Windows is there: the clock stands at `fileTime`, the zone
// query fails (UTC), and no error number has a system message, so a failure
// text reads "winapi error #N".
//
// Handles made by makeHandle are tracked by name: CloseHandle and FindClose
// move them from open to `closed`, so a test can assert what was closed, in
// which order, and what is left open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "windows_api.h"

namespace launcher::testing {

class FakeWindows : public WindowsApi {
 public:
  // What the last error holds at the start and after every call that does
  // not fail with fail().
  static constexpr std::uint32_t kStaleLastError = 1234;

  FakeWindows();
  // Fails the test when a call found the last error uncleared.
  ~FakeWindows() override;

  // --- state a test reads or sets ---
  std::vector<std::string> calls;             // names of the calls made, in order
  std::uint32_t lastError = kStaleLastError;  // the thread's last-error value
  std::vector<std::string> unclearedCalls;    // the calls that found it other than 0
  std::vector<std::string> closed;            // names of the handles closed, in order

  // Standard handles as GetStdHandle gives them (made in the constructor,
  // named "stdin", "stdout", "stderr"); a test may replace them.
  Handle stdInput, stdOutput, stdError;
  // Handles on which GetConsoleMode succeeds.
  std::set<Handle> consoles;
  // Bytes written with WriteFile and units written with WriteConsoleW, per handle.
  std::map<Handle, std::string> writtenBytes;
  std::map<Handle, std::u16string> writtenUnits;

  std::uint32_t errorMode = 0;               // SetErrorMode
  ConsoleCtrlHandler ctrlHandler = nullptr;  // SetConsoleCtrlHandler
  std::optional<std::uint32_t> exitCode;     // ExitProcess (records, returns)
  std::uint64_t fileTime =
      132825926490000000ULL;  // GetSystemTimeAsFileTime: 2021-11-28 17:04:09 UTC
  std::u16string moduleFileName = u"C:\\Tools\\launcher.exe";
  std::u16string systemDirectory = u"C:\\Windows\\system32";
  // The environment, "NAME=value" entries in block order, as wide text.
  std::vector<std::u16string> environment;
  // Files by wide path: attributes and reparse tag (FindFirstFileW's dwReserved0).
  struct FileEntry {
    std::uint32_t attributes = win::FILE_ATTRIBUTE_NORMAL;
    std::uint32_t reparseTag = 0;
  };
  std::map<std::u16string, FileEntry> files;

  // What CreateProcessW was given, captured by the default answer.
  struct CreateProcessCall {
    std::u16string applicationName;
    std::u16string commandLine;
    bool inheritHandles = false;
    std::uint32_t creationFlags = 0;
    std::u16string environmentBlock;  // up to and including the two closing zero units
    bool currentDirectoryIsNull = true;
    win::STARTUPINFOW startupInfo;
    std::vector<std::string> inheritableOpen;  // names of the inheritable handles open at the call
  };
  std::optional<CreateProcessCall> createdProcess;
  std::uint32_t processExitCode = 0;  // GetExitCodeProcess's default answer

  // --- handles ---
  // A fresh handle value, open under this name.
  Handle makeHandle(const std::string& name, bool inheritable = false);
  std::string nameOf(Handle handle) const;
  std::vector<std::string> openHandles() const;  // names, in order of making
  bool isOpen(Handle handle) const;
  bool isInheritable(Handle handle) const;
  // The pseudo-handle GetCurrentProcess gives.
  static Handle currentProcess() {
    return reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
  }

  // Sets lastError and returns the given failure value: `return fail(5, false);`
  // A code of 0 is a call that fails without setting the last error, which
  // then stays as the call found it: 0 when the logic cleared it, so that the
  // failure reads "invalid argument", and stale when it did not.
  template <class T>
  T fail(std::uint32_t error, T result) {
    lastError = error != 0 ? error : lastErrorFound_;
    return result;
  }

  // Calls of this name, in order.
  std::size_t count(const std::string& name) const;

  // --- hooks ---
  std::function<std::uint32_t(std::uint32_t)> onSetErrorMode;
  std::function<bool(ConsoleCtrlHandler, bool)> onSetConsoleCtrlHandler;
  std::function<Handle(std::uint32_t)> onGetStdHandle;
  std::function<bool(Handle, std::uint32_t, std::uint32_t)> onSetHandleInformation;
  std::function<bool(Handle, std::uint32_t*)> onGetConsoleMode;
  std::function<bool(Handle, void*, std::uint32_t, std::uint32_t*)> onReadFile;
  std::function<bool(Handle, char16_t*, std::uint32_t, std::uint32_t*)> onReadConsoleW;
  std::function<bool(Handle, const void*, std::uint32_t, std::uint32_t*)> onWriteFile;
  std::function<bool(Handle, const char16_t*, std::uint32_t, std::uint32_t*)> onWriteConsoleW;
  std::function<Handle(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>
      onCreateFileW;
  std::function<bool(Handle)> onCloseHandle;
  std::function<std::uint64_t()> onGetSystemTimeAsFileTime;
  std::function<std::uint32_t(win::TIME_ZONE_INFORMATION*)> onGetTimeZoneInformation;
  std::function<std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, char16_t*,
                              std::uint32_t)>
      onFormatMessageW;
  std::function<std::uint32_t(char16_t*, std::uint32_t)> onGetModuleFileNameW;
  std::function<std::uint32_t(char16_t*, std::uint32_t)> onGetSystemDirectoryW;
  std::function<bool(const char16_t*, win::WIN32_FILE_ATTRIBUTE_DATA*)> onGetFileAttributesExW;
  std::function<Handle(const char16_t*, win::WIN32_FIND_DATAW*)> onFindFirstFileW;
  std::function<bool(Handle)> onFindClose;
  std::function<bool(Handle, win::BY_HANDLE_FILE_INFORMATION*)> onGetFileInformationByHandle;
  std::function<std::uint32_t(const char16_t*, char16_t*, std::uint32_t)> onGetEnvironmentVariableW;
  std::function<char16_t*()> onGetEnvironmentStringsW;
  std::function<bool(char16_t*)> onFreeEnvironmentStringsW;
  std::function<bool(Handle, Handle, Handle, Handle*, std::uint32_t, bool, std::uint32_t)>
      onDuplicateHandle;
  std::function<bool(const char16_t*, char16_t*, bool, std::uint32_t, const char16_t*,
                     const char16_t*, const win::STARTUPINFOW*, win::PROCESS_INFORMATION*)>
      onCreateProcessW;
  std::function<std::uint32_t(Handle, std::uint32_t)> onWaitForSingleObject;
  std::function<bool(Handle, std::uint32_t*)> onGetExitCodeProcess;
  std::function<bool(Handle, std::uint64_t*, std::uint64_t*, std::uint64_t*, std::uint64_t*)>
      onGetProcessTimes;

  // --- WindowsApi ---
  std::uint32_t GetLastError() override { return lastError; }
  void SetLastError(std::uint32_t code) override { lastError = code; }
  // Default: returns the previous mode and sets the new one.
  std::uint32_t SetErrorMode(std::uint32_t uMode) override;
  // Default: stores the handler, succeeds.
  bool SetConsoleCtrlHandler(ConsoleCtrlHandler handler, bool add) override;
  // Records the code and returns.
  void ExitProcess(std::uint32_t uExitCode) override;
  // Default: stdInput, stdOutput, stdError.
  Handle GetStdHandle(std::uint32_t nStdHandle) override;
  // Default: sets or clears the inheritable flag of a tracked handle; false for others.
  bool SetHandleInformation(Handle hObject, std::uint32_t dwMask, std::uint32_t dwFlags) override;
  // Default: succeeds (mode 0) on the handles in `consoles`, else ERROR_INVALID_HANDLE.
  bool GetConsoleMode(Handle hConsoleHandle, std::uint32_t* lpMode) override;
  // Default: succeeds with 0 bytes (end of input).
  bool ReadFile(Handle hFile, void* lpBuffer, std::uint32_t n, std::uint32_t* read) override;
  // Default: succeeds with 0 units.
  bool ReadConsoleW(Handle h, char16_t* lpBuffer, std::uint32_t n, std::uint32_t* read) override;
  // Default: takes everything into writtenBytes / writtenUnits.
  bool WriteFile(Handle hFile, const void* lpBuffer, std::uint32_t n,
                 std::uint32_t* written) override;
  bool WriteConsoleW(Handle h, const char16_t* lpBuffer, std::uint32_t n,
                     std::uint32_t* written) override;
  // Default: a new handle named after the UTF-8 form of the path ("NUL" for the null device).
  Handle CreateFileW(const char16_t* lpFileName, std::uint32_t dwDesiredAccess,
                     std::uint32_t dwShareMode, std::uint32_t dwCreationDisposition,
                     std::uint32_t dwFlagsAndAttributes) override;
  // Default: closes a tracked open handle; ERROR_INVALID_HANDLE otherwise.
  bool CloseHandle(Handle hObject) override;
  // Default: fileTime.
  std::uint64_t GetSystemTimeAsFileTime() override;
  // Default: TIME_ZONE_ID_INVALID (UTC), the stale last error left as it is.
  std::uint32_t GetTimeZoneInformation(win::TIME_ZONE_INFORMATION* tzi) override;
  // Default: no message (0, ERROR_MR_MID_NOT_FOUND 317).
  std::uint32_t FormatMessageW(std::uint32_t dwFlags, std::uint32_t dwMessageId,
                               std::uint32_t dwLanguageId, char16_t* lpBuffer,
                               std::uint32_t nSize) override;
  // Default: moduleFileName, with Windows' truncation rules for a small buffer.
  std::uint32_t GetModuleFileNameW(char16_t* lpFilename, std::uint32_t nSize) override;
  // Default: systemDirectory (the length without the zero, or the size needed).
  std::uint32_t GetSystemDirectoryW(char16_t* lpBuffer, std::uint32_t uSize) override;
  // Default: from `files`; missing gives ERROR_FILE_NOT_FOUND.
  bool GetFileAttributesExW(const char16_t* lpFileName,
                            win::WIN32_FILE_ATTRIBUTE_DATA* data) override;
  // Default: from `files` (a search handle named "find:<path>"); missing gives
  // ERROR_FILE_NOT_FOUND.
  Handle FindFirstFileW(const char16_t* lpFileName, win::WIN32_FIND_DATAW* data) override;
  // Default: closes a tracked search handle.
  bool FindClose(Handle hFindFile) override;
  // Default: the attributes of the file a CreateFileW handle was opened on, if in `files`.
  bool GetFileInformationByHandle(Handle hFile, win::BY_HANDLE_FILE_INFORMATION* info) override;
  // Default: from `environment`, names compared without regard to ASCII case;
  // the value's length, or the size needed with the zero when the buffer is short;
  // missing gives 0 and ERROR_ENVVAR_NOT_FOUND.
  std::uint32_t GetEnvironmentVariableW(const char16_t* lpName, char16_t* lpBuffer,
                                        std::uint32_t nSize) override;
  // Default: a block built from `environment`, kept alive until freed.
  char16_t* GetEnvironmentStringsW() override;
  // Default: succeeds.
  bool FreeEnvironmentStringsW(char16_t* penv) override;
  // A constant pseudo-handle: like Windows' own, it never changes the last
  // error, so it may be called between SetLastError(0) and the call that
  // takes it.
  Handle GetCurrentProcess() override;
  // Default: a new handle "dup:<name of source>", inheritable as asked.
  bool DuplicateHandle(Handle hSourceProcessHandle, Handle hSourceHandle,
                       Handle hTargetProcessHandle, Handle* lpTargetHandle,
                       std::uint32_t dwDesiredAccess, bool bInheritHandle,
                       std::uint32_t dwOptions) override;
  // Default: captures createdProcess, makes handles "process" and "thread", succeeds.
  bool CreateProcessW(const char16_t* lpApplicationName, char16_t* lpCommandLine,
                      bool bInheritHandles, std::uint32_t dwCreationFlags,
                      const char16_t* lpEnvironment, const char16_t* lpCurrentDirectory,
                      const win::STARTUPINFOW* lpStartupInfo,
                      win::PROCESS_INFORMATION* lpProcessInformation) override;
  // Default: WAIT_OBJECT_0.
  std::uint32_t WaitForSingleObject(Handle hHandle, std::uint32_t dwMilliseconds) override;
  // Default: processExitCode.
  bool GetExitCodeProcess(Handle hProcess, std::uint32_t* lpExitCode) override;
  // Default: succeeds with zero times.
  bool GetProcessTimes(Handle hProcess, std::uint64_t* creation, std::uint64_t* exit,
                       std::uint64_t* kernel, std::uint64_t* user) override;

 private:
  struct TrackedHandle {
    std::string name;
    bool open = true;
    bool inheritable = false;
  };
  std::map<Handle, TrackedHandle> handles_;
  std::vector<Handle> made_;
  std::uintptr_t nextHandle_ = 0x100;
  std::map<Handle, std::u16string> openedPaths_;
  std::vector<std::u16string> environmentBlocks_;
  std::uint32_t lastErrorFound_ = 0;  // by the call in progress
  void record(const char* name, bool mayChangeLastError = true) {
    calls.emplace_back(name);
    lastErrorFound_ = lastError;
    if (lastError != 0) unclearedCalls.emplace_back(name);
    if (mayChangeLastError) lastError = kStaleLastError;
  }
};

// UTF-16 from ASCII or UTF-8 test text, and back, for readable tests.
std::u16string wide(std::string_view text);
std::string narrow(std::u16string_view units);

}  // namespace launcher::testing
