// The seam between the launcher's logic and Windows.
//
// Every Windows function that the launcher calls is a member of WindowsApi,
// with the Windows name and the Windows argument order, over portable types.
// Parameters that the launcher always passes as NULL or 0 are left out.
// windows_api_win32.cpp is the real implementation and the only file that
// includes <windows.h>; the tests use a scripted stand-in.
//
// The logic sets the last error to 0 before each call and reads it right after
// a call that reports failure, as Windows code does.
#pragma once

#include <cstdint>

namespace launcher {

// An opaque Windows handle.
using Handle = void*;

// A console-control handler: returns true when it handled the event.
using ConsoleCtrlHandler = bool (*)(std::uint32_t ctrlType);

// Windows constants the logic uses, named as Windows names them. This header
// must be included before <windows.h>, whose macros carry the same names.
namespace win {
inline const Handle INVALID_HANDLE_VALUE = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));

inline constexpr std::uint32_t STD_INPUT_HANDLE = static_cast<std::uint32_t>(-10);
inline constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
inline constexpr std::uint32_t STD_ERROR_HANDLE = static_cast<std::uint32_t>(-12);
inline constexpr std::uint32_t HANDLE_FLAG_INHERIT = 0x1;

inline constexpr std::uint32_t SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr std::uint32_t SEM_NOGPFAULTERRORBOX = 0x0002;
inline constexpr std::uint32_t SEM_NOOPENFILEERRORBOX = 0x8000;

inline constexpr std::uint32_t CTRL_C_EVENT = 0;
inline constexpr std::uint32_t CTRL_BREAK_EVENT = 1;
inline constexpr std::uint32_t CTRL_CLOSE_EVENT = 2;
inline constexpr std::uint32_t CTRL_LOGOFF_EVENT = 5;
inline constexpr std::uint32_t CTRL_SHUTDOWN_EVENT = 6;

inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr std::uint32_t ERROR_NO_DATA = 232;

inline constexpr std::uint32_t TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

inline constexpr std::uint32_t FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr std::uint32_t FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr std::uint32_t FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;

inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr std::uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
inline constexpr std::uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

inline constexpr std::uint32_t DUPLICATE_SAME_ACCESS = 0x2;
inline constexpr std::uint32_t STARTF_USESTDHANDLES = 0x100;
inline constexpr std::uint32_t CREATE_UNICODE_ENVIRONMENT = 0x400;
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;

// The fields of the Windows structures that the launcher reads or fills.
struct SYSTEMTIME {
  std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
  std::uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

struct TIME_ZONE_INFORMATION {
  std::int32_t Bias = 0;
  char16_t StandardName[32] = {};
  SYSTEMTIME StandardDate;
  std::int32_t StandardBias = 0;
  char16_t DaylightName[32] = {};
  SYSTEMTIME DaylightDate;
  std::int32_t DaylightBias = 0;
};

struct WIN32_FILE_ATTRIBUTE_DATA {
  std::uint32_t dwFileAttributes = 0;
};

struct WIN32_FIND_DATAW {
  std::uint32_t dwFileAttributes = 0;
  std::uint32_t dwReserved0 = 0;  // the reparse tag when the entry is a reparse point
};

struct BY_HANDLE_FILE_INFORMATION {
  std::uint32_t dwFileAttributes = 0;
};

// STARTUPINFOW's cb: the size of the whole Windows structure on 64-bit Windows.
inline constexpr std::uint32_t kStartupInfoSize = 104;

// Every field not listed here is passed as 0 or NULL.
struct STARTUPINFOW {
  std::uint32_t cb = 0;
  std::uint32_t dwFlags = 0;
  Handle hStdInput = nullptr;
  Handle hStdOutput = nullptr;
  Handle hStdError = nullptr;
};

struct PROCESS_INFORMATION {
  Handle hProcess = nullptr;
  Handle hThread = nullptr;
  std::uint32_t dwProcessId = 0;
  std::uint32_t dwThreadId = 0;
};
}  // namespace win

class WindowsApi {
 public:
  virtual ~WindowsApi() = default;

  virtual std::uint32_t GetLastError() = 0;
  virtual void SetLastError(std::uint32_t dwErrCode) = 0;

  // Process set-up and end.
  virtual std::uint32_t SetErrorMode(std::uint32_t uMode) = 0;
  virtual bool SetConsoleCtrlHandler(ConsoleCtrlHandler handlerRoutine, bool add) = 0;
  // The real one never returns; a stand-in may record the code and return.
  virtual void ExitProcess(std::uint32_t uExitCode) = 0;

  // Standard handles, consoles, files.
  virtual Handle GetStdHandle(std::uint32_t nStdHandle) = 0;
  virtual bool SetHandleInformation(Handle hObject, std::uint32_t dwMask,
                                    std::uint32_t dwFlags) = 0;
  virtual bool GetConsoleMode(Handle hConsoleHandle, std::uint32_t* lpMode) = 0;
  // Synchronous: lpOverlapped is NULL.
  virtual bool ReadFile(Handle hFile, void* lpBuffer, std::uint32_t nNumberOfBytesToRead,
                        std::uint32_t* lpNumberOfBytesRead) = 0;
  // pInputControl is NULL.
  virtual bool ReadConsoleW(Handle hConsoleInput, char16_t* lpBuffer,
                            std::uint32_t nNumberOfCharsToRead,
                            std::uint32_t* lpNumberOfCharsRead) = 0;
  // Synchronous: lpOverlapped is NULL.
  virtual bool WriteFile(Handle hFile, const void* lpBuffer, std::uint32_t nNumberOfBytesToWrite,
                         std::uint32_t* lpNumberOfBytesWritten) = 0;
  virtual bool WriteConsoleW(Handle hConsoleOutput, const char16_t* lpBuffer,
                             std::uint32_t nNumberOfCharsToWrite,
                             std::uint32_t* lpNumberOfCharsWritten) = 0;
  // No security attributes, no template file.
  virtual Handle CreateFileW(const char16_t* lpFileName, std::uint32_t dwDesiredAccess,
                             std::uint32_t dwShareMode, std::uint32_t dwCreationDisposition,
                             std::uint32_t dwFlagsAndAttributes) = 0;
  virtual bool CloseHandle(Handle hObject) = 0;

  // Clock and zone. The file time is in 100 ns units since 1601-01-01 UTC.
  virtual std::uint64_t GetSystemTimeAsFileTime() = 0;
  virtual std::uint32_t GetTimeZoneInformation(
      win::TIME_ZONE_INFORMATION* lpTimeZoneInformation) = 0;

  // System messages: lpSource and Arguments are NULL.
  virtual std::uint32_t FormatMessageW(std::uint32_t dwFlags, std::uint32_t dwMessageId,
                                       std::uint32_t dwLanguageId, char16_t* lpBuffer,
                                       std::uint32_t nSize) = 0;

  // The module path of the launcher's own executable: hModule is NULL.
  virtual std::uint32_t GetModuleFileNameW(char16_t* lpFilename, std::uint32_t nSize) = 0;
  virtual std::uint32_t GetSystemDirectoryW(char16_t* lpBuffer, std::uint32_t uSize) = 0;

  // Files and links. GetFileAttributesExW asks for GetFileExInfoStandard.
  virtual bool GetFileAttributesExW(const char16_t* lpFileName,
                                    win::WIN32_FILE_ATTRIBUTE_DATA* lpFileInformation) = 0;
  virtual Handle FindFirstFileW(const char16_t* lpFileName,
                                win::WIN32_FIND_DATAW* lpFindFileData) = 0;
  virtual bool FindClose(Handle hFindFile) = 0;
  virtual bool GetFileInformationByHandle(Handle hFile,
                                          win::BY_HANDLE_FILE_INFORMATION* lpFileInformation) = 0;

  // Environment.
  virtual std::uint32_t GetEnvironmentVariableW(const char16_t* lpName, char16_t* lpBuffer,
                                                std::uint32_t nSize) = 0;
  virtual char16_t* GetEnvironmentStringsW() = 0;
  virtual bool FreeEnvironmentStringsW(char16_t* penv) = 0;

  // Processes. CreateProcessW gets NULL process and thread attributes.
  virtual Handle GetCurrentProcess() = 0;
  virtual bool DuplicateHandle(Handle hSourceProcessHandle, Handle hSourceHandle,
                               Handle hTargetProcessHandle, Handle* lpTargetHandle,
                               std::uint32_t dwDesiredAccess, bool bInheritHandle,
                               std::uint32_t dwOptions) = 0;
  virtual bool CreateProcessW(const char16_t* lpApplicationName, char16_t* lpCommandLine,
                              bool bInheritHandles, std::uint32_t dwCreationFlags,
                              const char16_t* lpEnvironment, const char16_t* lpCurrentDirectory,
                              const win::STARTUPINFOW* lpStartupInfo,
                              win::PROCESS_INFORMATION* lpProcessInformation) = 0;
  virtual std::uint32_t WaitForSingleObject(Handle hHandle, std::uint32_t dwMilliseconds) = 0;
  virtual bool GetExitCodeProcess(Handle hProcess, std::uint32_t* lpExitCode) = 0;
  virtual bool GetProcessTimes(Handle hProcess, std::uint64_t* lpCreationTime,
                               std::uint64_t* lpExitTime, std::uint64_t* lpKernelTime,
                               std::uint64_t* lpUserTime) = 0;
};

// The real Windows; defined only in the Windows build.
WindowsApi& realWindowsApi();

}  // namespace launcher
