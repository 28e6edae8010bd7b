/*
 * Answers each WindowsApi call from scripted state. Every call except GetLastError and
 * SetLastError first goes through record, which logs its name, notes whether the last error was
 * left uncleared, and for all but GetCurrentProcess resets it to kStaleLastError. The call then
 * defers to its on<Name> hook if one is set, and otherwise builds a default answer from the public
 * fields. Handles come from makeHandle as rising values, tracked by name in handles_ and listed in
 * making order in made_, so the close, duplicate and process calls can check, close, copy and list
 * them. CreateFileW links each handle to its path so GetFileInformationByHandle can read the
 * attributes from files.
 */
#include "fake_windows.h"

#include <algorithm>
#include <cstring>

namespace launcher::testing {
namespace {

// Treats a null pointer as empty text, so a null name or path looks up the empty string instead of
// being dereferenced.
std::u16string untilZero(const char16_t* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

// Folds only 'A' to 'Z' by adding 32, so 'P' becomes 'p'. Every other unit, including non-ASCII
// letters, is returned unchanged.
char16_t lowerAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit; }

// Compares lengths first, because std::equal with three iterators would read past a shorter b. For
// example, "Path" and "PATH" match, while "Path" and "Paths" do not.
bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

// Makes the three standard handles first and marks them inheritable. They take the values 0x100,
// 0x104 and 0x108, and a CreateProcessW default answer lists them as inheritable while they stay
// open.
FakeWindows::FakeWindows() {
  stdInput = makeHandle("stdin", true);
  stdOutput = makeHandle("stdout", true);
  stdError = makeHandle("stderr", true);
}

// EXPECT_EQ reports without aborting, so a test that left the last error set before any call fails
// here. The failure message names those calls in the order they were made.
FakeWindows::~FakeWindows() {
  EXPECT_EQ(unclearedCalls, std::vector<std::string>{})
      << "these calls found a last error that was not cleared before them";
}

// Values start at 0x100 and step by 4, so they are never zero and never equal the -1 of
// currentProcess(). Every made handle is also appended to made_, which keeps its making order for
// openHandles and CreateProcessW.
Handle FakeWindows::makeHandle(const std::string& name, bool inheritable) {
  Handle handle = reinterpret_cast<Handle>(nextHandle_);
  nextHandle_ += 4;
  handles_[handle] = TrackedHandle{name, true, inheritable};
  made_.push_back(handle);
  return handle;
}

// Gives "?" for a value makeHandle never produced, rather than throwing as at() would.
std::string FakeWindows::nameOf(Handle handle) const {
  auto found = handles_.find(handle);
  return found == handles_.end() ? "?" : found->second.name;
}

std::vector<std::string> FakeWindows::openHandles() const {
  std::vector<std::string> names;
  // Walks made_, not the map, so names come out in making order. Closed handles stay tracked but
  // are skipped.
  for (Handle handle : made_) {
    if (handles_.at(handle).open) names.push_back(handles_.at(handle).name);
  }
  return names;
}

bool FakeWindows::isOpen(Handle handle) const {
  auto found = handles_.find(handle);
  return found != handles_.end() && found->second.open;
}

bool FakeWindows::isInheritable(Handle handle) const {
  auto found = handles_.find(handle);
  return found != handles_.end() && found->second.inheritable;
}

// Counts only exact name matches in calls, so "ReadFile" does not count "ReadConsoleW".
std::size_t FakeWindows::count(const std::string& name) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), name));
}

std::uint32_t FakeWindows::SetErrorMode(std::uint32_t uMode) {
  record("SetErrorMode");
  if (onSetErrorMode) return onSetErrorMode(uMode);
  std::uint32_t previous = errorMode;
  errorMode = uMode;
  return previous;
}

bool FakeWindows::SetConsoleCtrlHandler(ConsoleCtrlHandler handler, bool add) {
  record("SetConsoleCtrlHandler");
  if (onSetConsoleCtrlHandler) return onSetConsoleCtrlHandler(handler, add);
  // A call with add set to false leaves ctrlHandler as it was and still succeeds.
  if (add) ctrlHandler = handler;
  return true;
}

void FakeWindows::ExitProcess(std::uint32_t uExitCode) {
  record("ExitProcess");
  // Keeps only the first exit code. Later calls are still logged in calls, and control returns to
  // the caller.
  if (!exitCode) exitCode = uExitCode;
}

Handle FakeWindows::GetStdHandle(std::uint32_t nStdHandle) {
  record("GetStdHandle");
  if (onGetStdHandle) return onGetStdHandle(nStdHandle);
  if (nStdHandle == win::STD_INPUT_HANDLE) return stdInput;
  if (nStdHandle == win::STD_OUTPUT_HANDLE) return stdOutput;
  if (nStdHandle == win::STD_ERROR_HANDLE) return stdError;
  // Any other selector fails with INVALID_HANDLE_VALUE and ERROR_INVALID_HANDLE.
  return fail(win::ERROR_INVALID_HANDLE, win::INVALID_HANDLE_VALUE);
}

bool FakeWindows::SetHandleInformation(Handle hObject, std::uint32_t dwMask,
                                       std::uint32_t dwFlags) {
  record("SetHandleInformation");
  if (onSetHandleInformation) return onSetHandleInformation(hObject, dwMask, dwFlags);
  auto found = handles_.find(hObject);
  // A closed handle counts as invalid, just like an untracked one.
  if (found == handles_.end() || !found->second.open) return fail(win::ERROR_INVALID_HANDLE, false);
  // Only the inherit bit is honoured. Other mask bits are accepted and ignored.
  if (dwMask & win::HANDLE_FLAG_INHERIT) {
    found->second.inheritable = (dwFlags & win::HANDLE_FLAG_INHERIT) != 0;
  }
  return true;
}

bool FakeWindows::GetConsoleMode(Handle hConsoleHandle, std::uint32_t* lpMode) {
  record("GetConsoleMode");
  if (onGetConsoleMode) return onGetConsoleMode(hConsoleHandle, lpMode);
  if (!consoles.contains(hConsoleHandle)) return fail(win::ERROR_INVALID_HANDLE, false);
  *lpMode = 0;
  return true;
}

bool FakeWindows::ReadFile(Handle hFile, void* lpBuffer, std::uint32_t n, std::uint32_t* read) {
  record("ReadFile");
  if (onReadFile) return onReadFile(hFile, lpBuffer, n, read);
  *read = 0;
  return true;
}

bool FakeWindows::ReadConsoleW(Handle h, char16_t* lpBuffer, std::uint32_t n, std::uint32_t* read) {
  record("ReadConsoleW");
  if (onReadConsoleW) return onReadConsoleW(h, lpBuffer, n, read);
  *read = 0;
  return true;
}

bool FakeWindows::WriteFile(Handle hFile, const void* lpBuffer, std::uint32_t n,
                            std::uint32_t* written) {
  record("WriteFile");
  if (onWriteFile) return onWriteFile(hFile, lpBuffer, n, written);
  // Appends, so several writes to one handle accumulate in order. The full n is always reported as
  // written.
  writtenBytes[hFile].append(static_cast<const char*>(lpBuffer), n);
  *written = n;
  return true;
}

bool FakeWindows::WriteConsoleW(Handle h, const char16_t* lpBuffer, std::uint32_t n,
                                std::uint32_t* written) {
  record("WriteConsoleW");
  if (onWriteConsoleW) return onWriteConsoleW(h, lpBuffer, n, written);
  // Like WriteFile, appends to the handle's text and reports all n units written.
  writtenUnits[h].append(lpBuffer, n);
  *written = n;
  return true;
}

Handle FakeWindows::CreateFileW(const char16_t* lpFileName, std::uint32_t dwDesiredAccess,
                                std::uint32_t dwShareMode, std::uint32_t dwCreationDisposition,
                                std::uint32_t dwFlagsAndAttributes) {
  record("CreateFileW");
  if (onCreateFileW) {
    return onCreateFileW(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                         dwFlagsAndAttributes);
  }
  // Access, sharing and disposition are ignored. Each call makes a new handle, even for a path
  // already opened.
  std::u16string path = untilZero(lpFileName);
  Handle handle = makeHandle(narrow(path));
  // Remembers the path so GetFileInformationByHandle can later find this handle's file entry.
  openedPaths_[handle] = path;
  return handle;
}

bool FakeWindows::CloseHandle(Handle hObject) {
  record("CloseHandle");
  if (onCloseHandle) return onCloseHandle(hObject);
  auto found = handles_.find(hObject);
  // A second close of the same handle fails here. Its name therefore appears in closed only once.
  if (found == handles_.end() || !found->second.open) return fail(win::ERROR_INVALID_HANDLE, false);
  found->second.open = false;
  closed.push_back(found->second.name);
  return true;
}

std::uint64_t FakeWindows::GetSystemTimeAsFileTime() {
  record("GetSystemTimeAsFileTime");
  if (onGetSystemTimeAsFileTime) return onGetSystemTimeAsFileTime();
  return fileTime;
}

std::uint32_t FakeWindows::GetTimeZoneInformation(win::TIME_ZONE_INFORMATION* tzi) {
  record("GetTimeZoneInformation");
  if (onGetTimeZoneInformation) return onGetTimeZoneInformation(tzi);
  *tzi = win::TIME_ZONE_INFORMATION{};
  return win::TIME_ZONE_ID_INVALID;
}

std::uint32_t FakeWindows::FormatMessageW(std::uint32_t dwFlags, std::uint32_t dwMessageId,
                                          std::uint32_t dwLanguageId, char16_t* lpBuffer,
                                          std::uint32_t nSize) {
  record("FormatMessageW");
  if (onFormatMessageW)
    return onFormatMessageW(dwFlags, dwMessageId, dwLanguageId, lpBuffer, nSize);
  // Gives 0 characters and sets lastError through fail, so the caller sees a failed lookup with a
  // set error.
  return fail(317, 0u);
}

std::uint32_t FakeWindows::GetModuleFileNameW(char16_t* lpFilename, std::uint32_t nSize) {
  record("GetModuleFileNameW");
  if (onGetModuleFileNameW) return onGetModuleFileNameW(lpFilename, nSize);
  if (nSize == 0) return fail(win::ERROR_INSUFFICIENT_BUFFER, 0u);
  // Like Windows: a short buffer gets as much as fits and a zero, and the
  // count equals the buffer size.
  std::size_t length = std::min<std::size_t>(moduleFileName.size(), nSize - 1);
  std::copy_n(moduleFileName.begin(), length, lpFilename);
  lpFilename[length] = u'\0';
  // With moduleFileName at 21 units, nSize 10 gets 9 units and a zero, then returns 10 with
  // ERROR_INSUFFICIENT_BUFFER. nSize 21 returns 21 with the same error, and nSize 22 returns 21
  // with no failure.
  if (moduleFileName.size() >= nSize) return fail(win::ERROR_INSUFFICIENT_BUFFER, nSize);
  return static_cast<std::uint32_t>(length);
}

std::uint32_t FakeWindows::GetSystemDirectoryW(char16_t* lpBuffer, std::uint32_t uSize) {
  record("GetSystemDirectoryW");
  if (onGetSystemDirectoryW) return onGetSystemDirectoryW(lpBuffer, uSize);
  // A short buffer is left untouched and gets the size needed with the zero: 20 for the default
  // 19-unit directory. The last error stays at the stale value record set.
  if (systemDirectory.size() + 1 > uSize) {
    return static_cast<std::uint32_t>(systemDirectory.size() + 1);
  }
  std::copy(systemDirectory.begin(), systemDirectory.end(), lpBuffer);
  lpBuffer[systemDirectory.size()] = u'\0';
  return static_cast<std::uint32_t>(systemDirectory.size());
}

bool FakeWindows::GetFileAttributesExW(const char16_t* lpFileName,
                                       win::WIN32_FILE_ATTRIBUTE_DATA* data) {
  record("GetFileAttributesExW");
  if (onGetFileAttributesExW) return onGetFileAttributesExW(lpFileName, data);
  // The lookup is an exact, case-sensitive map key match, so "c:\x" does not find "C:\x". Only
  // dwFileAttributes is filled in.
  auto found = files.find(untilZero(lpFileName));
  if (found == files.end()) return fail(win::ERROR_FILE_NOT_FOUND, false);
  data->dwFileAttributes = found->second.attributes;
  return true;
}

// The name is looked up as an exact path; no wildcard matching is done.
Handle FakeWindows::FindFirstFileW(const char16_t* lpFileName, win::WIN32_FIND_DATAW* data) {
  record("FindFirstFileW");
  if (onFindFirstFileW) return onFindFirstFileW(lpFileName, data);
  std::u16string path = untilZero(lpFileName);
  auto found = files.find(path);
  if (found == files.end()) return fail(win::ERROR_FILE_NOT_FOUND, win::INVALID_HANDLE_VALUE);
  data->dwFileAttributes = found->second.attributes;
  data->dwReserved0 = found->second.reparseTag;
  // The search handle is tracked like any other, so FindClose or CloseHandle can close it and
  // openHandles lists it until then.
  return makeHandle("find:" + narrow(path));
}

bool FakeWindows::FindClose(Handle hFindFile) {
  record("FindClose");
  if (onFindClose) return onFindClose(hFindFile);
  auto found = handles_.find(hFindFile);
  if (found == handles_.end() || !found->second.open) return fail(win::ERROR_INVALID_HANDLE, false);
  found->second.open = false;
  closed.push_back(found->second.name);
  return true;
}

bool FakeWindows::GetFileInformationByHandle(Handle hFile, win::BY_HANDLE_FILE_INFORMATION* info) {
  record("GetFileInformationByHandle");
  if (onGetFileInformationByHandle) return onGetFileInformationByHandle(hFile, info);
  // Only handles made by the default CreateFileW have a path. A handle from FindFirstFileW or
  // DuplicateHandle fails with ERROR_INVALID_HANDLE.
  auto path = openedPaths_.find(hFile);
  if (path == openedPaths_.end()) return fail(win::ERROR_INVALID_HANDLE, false);
  auto found = files.find(path->second);
  // The path is looked up in files at call time, so a test can add or remove the entry after the
  // open.
  if (found == files.end()) return fail(win::ERROR_FILE_NOT_FOUND, false);
  info->dwFileAttributes = found->second.attributes;
  return true;
}

std::uint32_t FakeWindows::GetEnvironmentVariableW(const char16_t* lpName, char16_t* lpBuffer,
                                                   std::uint32_t nSize) {
  record("GetEnvironmentVariableW");
  if (onGetEnvironmentVariableW) return onGetEnvironmentVariableW(lpName, lpBuffer, nSize);
  std::u16string name = untilZero(lpName);
  for (const std::u16string& entry : environment) {
    // The search starts at index 1, so an entry whose name begins with '=' is split at its next
    // '='. For example, "=C:=C:\x" has the name "=C:".
    std::size_t equals = entry.find(u'=', 1);
    if (equals == std::u16string::npos || !equalIgnoringAsciiCase(entry.substr(0, equals), name)) {
      continue;
    }
    std::u16string value = entry.substr(equals + 1);
    // The buffer must hold the value plus a zero. For "PATH=abc", nSize 3 returns 4 and writes
    // nothing, while nSize 4 copies and returns 3.
    if (value.size() + 1 > nSize) return static_cast<std::uint32_t>(value.size() + 1);
    std::copy(value.begin(), value.end(), lpBuffer);
    lpBuffer[value.size()] = u'\0';
    return static_cast<std::uint32_t>(value.size());
  }
  return fail(win::ERROR_ENVVAR_NOT_FOUND, 0u);
}

char16_t* FakeWindows::GetEnvironmentStringsW() {
  record("GetEnvironmentStringsW");
  if (onGetEnvironmentStringsW) return onGetEnvironmentStringsW();
  std::u16string block;
  for (const std::u16string& entry : environment) {
    block += entry;
    block += u'\0';
  }
  // Closes the block with a second zero. With no entries, the extra zero below still yields the
  // two zero units that end a block, so a reader scanning for a zero pair stops.
  block += u'\0';
  if (environment.empty()) block += u'\0';
  // Each call keeps its own copy in environmentBlocks_, so the returned pointer refers to storage
  // owned by this object rather than a local.
  environmentBlocks_.push_back(block);
  return environmentBlocks_.back().data();
}

bool FakeWindows::FreeEnvironmentStringsW(char16_t* penv) {
  record("FreeEnvironmentStringsW");
  if (onFreeEnvironmentStringsW) return onFreeEnvironmentStringsW(penv);
  // Nothing is released. The block stays in environmentBlocks_ for the life of the object.
  return true;
}

Handle FakeWindows::GetCurrentProcess() {
  // Passes false so the stale reset is skipped: a SetLastError(0) made before this call still
  // holds for the call that follows.
  record("GetCurrentProcess", false);
  return currentProcess();
}

bool FakeWindows::DuplicateHandle(Handle hSourceProcessHandle, Handle hSourceHandle,
                                  Handle hTargetProcessHandle, Handle* lpTargetHandle,
                                  std::uint32_t dwDesiredAccess, bool bInheritHandle,
                                  std::uint32_t dwOptions) {
  record("DuplicateHandle");
  if (onDuplicateHandle) {
    return onDuplicateHandle(hSourceProcessHandle, hSourceHandle, hTargetProcessHandle,
                             lpTargetHandle, dwDesiredAccess, bInheritHandle, dwOptions);
  }
  // The process handles, access, options and any closed state of the source beyond isOpen are not
  // consulted. Only the source must be tracked and open.
  if (!isOpen(hSourceHandle)) return fail(win::ERROR_INVALID_HANDLE, false);
  *lpTargetHandle = makeHandle("dup:" + nameOf(hSourceHandle), bInheritHandle);
  return true;
}

bool FakeWindows::CreateProcessW(const char16_t* lpApplicationName, char16_t* lpCommandLine,
                                 bool bInheritHandles, std::uint32_t dwCreationFlags,
                                 const char16_t* lpEnvironment, const char16_t* lpCurrentDirectory,
                                 const win::STARTUPINFOW* lpStartupInfo,
                                 win::PROCESS_INFORMATION* lpProcessInformation) {
  record("CreateProcessW");
  if (onCreateProcessW) {
    return onCreateProcessW(lpApplicationName, lpCommandLine, bInheritHandles, dwCreationFlags,
                            lpEnvironment, lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
  }
  CreateProcessCall call;
  call.applicationName = untilZero(lpApplicationName);
  call.commandLine = untilZero(lpCommandLine);
  call.inheritHandles = bInheritHandles;
  call.creationFlags = dwCreationFlags;
  if (lpEnvironment != nullptr) {
    // The block ends at the first pair of zero units.
    const char16_t* unit = lpEnvironment;
    while (!(unit[0] == u'\0' && unit[1] == u'\0')) ++unit;
    // For "A=1\0\0" the scan stops at index 3, and assign copies all 5 units including both zeros.
    call.environmentBlock.assign(lpEnvironment, unit + 2);
  }
  call.currentDirectoryIsNull = lpCurrentDirectory == nullptr;
  // Copies the startup info by value, so the test can inspect it after the caller's structure is
  // gone.
  call.startupInfo = *lpStartupInfo;
  // Snapshots inheritable open handles in making order, whatever bInheritHandles says. The
  // "process" and "thread" handles are made afterwards, so they never appear in this list.
  for (Handle handle : made_) {
    if (handles_.at(handle).open && handles_.at(handle).inheritable) {
      call.inheritableOpen.push_back(handles_.at(handle).name);
    }
  }
  createdProcess = call;
  lpProcessInformation->hProcess = makeHandle("process");
  lpProcessInformation->hThread = makeHandle("thread");
  lpProcessInformation->dwProcessId = 4242;
  lpProcessInformation->dwThreadId = 4243;
  return true;
}

std::uint32_t FakeWindows::WaitForSingleObject(Handle hHandle, std::uint32_t dwMilliseconds) {
  record("WaitForSingleObject");
  if (onWaitForSingleObject) return onWaitForSingleObject(hHandle, dwMilliseconds);
  // Reports the object signalled at once, so no timeout is ever simulated.
  return win::WAIT_OBJECT_0;
}

bool FakeWindows::GetExitCodeProcess(Handle hProcess, std::uint32_t* lpExitCode) {
  record("GetExitCodeProcess");
  if (onGetExitCodeProcess) return onGetExitCodeProcess(hProcess, lpExitCode);
  *lpExitCode = processExitCode;
  return true;
}

bool FakeWindows::GetProcessTimes(Handle hProcess, std::uint64_t* creation, std::uint64_t* exit,
                                  std::uint64_t* kernel, std::uint64_t* user) {
  record("GetProcessTimes");
  if (onGetProcessTimes) return onGetProcessTimes(hProcess, creation, exit, kernel, user);
  *creation = *exit = *kernel = *user = 0;
  return true;
}

std::u16string wide(std::string_view text) {
  std::u16string out;
  // Picks the sequence width from the lead byte. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
  // 0xE9.
  for (std::size_t i = 0; i < text.size();) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    char32_t cp;
    std::size_t width;
    if (byte(0) < 0x80) {
      cp = byte(0), width = 1;
    } else if (byte(0) < 0xE0) {
      cp = (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F), width = 2;
    } else if (byte(0) < 0xF0) {
      cp = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), width = 3;
    } else {
      cp = (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
           (byte(3) & 0x3F);
      width = 4;
    }
    // Code points above the BMP become a surrogate pair. U+1F600 leaves 0xF600, giving 0xD800 +
    // 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += width;
  }
  return out;
}

std::string narrow(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    // A high surrogate followed by a low one combines back. 0xD83D, 0xDE00 gives 0x10000 + 0xF400
    // + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A lone surrogate of either kind becomes U+FFFD, encoded as EF BF BD.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace launcher::testing
