// The real seam's process members, each against the call itself, with this
// program as the child process (child.h).
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <map>
#include <string>

#include "child.h"
#include "support.h"

namespace seam_test {
namespace {

using launcher::Handle;
namespace win = launcher::win;
using namespace std::string_literals;

// --- processes ---

TEST(GetCurrentProcess, IsThisProcess) {
  EXPECT_EQ(seam().GetCurrentProcess(), ::GetCurrentProcess());
}

// A child in a mode of its own, started directly.
struct Child {
  // Kept whole so tests and the destructor can read the handles and ids; the two owners below hold
  // the same two handles.
  PROCESS_INFORMATION process{};
  Owned processHandle, thread;
  // The child is this program, started with a command line built from mode and argument and
  // inheriting no handle; flags passes creation flags such as CREATE_SUSPENDED.
  Child(std::wstring_view mode, std::wstring_view argument, DWORD flags = 0) {
    std::wstring line = childCommandLine(mode, argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                               nullptr, &startup, &process));
    processHandle.reset(process.hProcess);
    thread.reset(process.hThread);
  }
  // A child still running when the test ends, such as one asked to sleep 30 s, is ended with code
  // 1; the owners close its handles only after this body has run.
  ~Child() {
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 1);
    }
  }
};

TEST(ExitProcess, EndsWithTheCodeGiven) {
  // The argument is the exit code in hexadecimal, as the expected value below shows.
  Child child(L"seam-exit", L"c0de0042");
  ASSERT_EQ(WaitForSingleObject(child.process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.process.hProcess, &code));
  EXPECT_EQ(code, 0xC0DE0042u);
}

TEST(DuplicateHandle, MakesAHandleOfTheSameObjectWithTheInheritanceGiven) {
  // One pipe per row; the duplicate must be a new handle value whose inherit flag follows the
  // argument and whose writes reach the pipe's read end, so it names the same pipe.
  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit ? "inheritable" : "not inheritable");
    Pipe pipe;
    Handle duplicate = nullptr;
    ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), pipe.write.get(),
                                       ::GetCurrentProcess(), &duplicate, 0, inherit,
                                       DUPLICATE_SAME_ACCESS));
    Owned owned(duplicate);
    ASSERT_NE(duplicate, pipe.write.get());
    EXPECT_EQ(handleFlags(duplicate), inherit ? static_cast<DWORD>(HANDLE_FLAG_INHERIT) : 0u);
    writeBytes(duplicate, "through the duplicate");
    EXPECT_EQ(readAvailable(pipe.read.get()), "through the duplicate");
  }
}

TEST(DuplicateHandle, TakesTheAccessAndOptionsGiven) {
  TempFile file(L"seam-duplicate.txt", "x");
  Owned both(CreateFileW(file.name(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(both.get(), INVALID_HANDLE_VALUE);
  DWORD count = 0;
  char byte = 0;

  Handle readOnly = nullptr;
  // Access GENERIC_READ with no options: the duplicate of a read-write handle can read but not
  // write.
  ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), both.get(), ::GetCurrentProcess(),
                                     &readOnly, GENERIC_READ, false, 0));
  Owned readOnlyOwned(readOnly);
  EXPECT_FALSE(WriteFile(readOnly, "y", 1, &count, nullptr));
  EXPECT_TRUE(ReadFile(readOnly, &byte, 1, &count, nullptr));

  // DUPLICATE_CLOSE_SOURCE closes the source.
  Handle moved = nullptr;
  // Taken from its owner because DUPLICATE_CLOSE_SOURCE closes it, and the owner would otherwise
  // close it a second time.
  const HANDLE source = both.release();
  ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &moved,
                                     0, false, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  Owned movedOwned(moved);
  EXPECT_TRUE(WriteFile(moved, "y", 1, &count, nullptr));
  // The freed value may be handed out again, even as moved itself, so the source counts as closed
  // unless it is still a handle with another value.
  EXPECT_FALSE(isHandle(source) && source != moved);
}

TEST(DuplicateHandle, MakesTheHandleInTheTargetProcess) {
  // Suspended, the child runs none of its code while the handle is placed in it and taken back;
  // the Child destructor ends it.
  Child child(L"sleep", L"30000", CREATE_SUSPENDED);
  Pipe pipe;
  Handle inChild = nullptr;
  ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), pipe.write.get(),
                                     child.process.hProcess, &inChild, 0, false,
                                     DUPLICATE_SAME_ACCESS));
  // Taken back from the child, it is still the pipe.
  HANDLE back = nullptr;
  // Copied back with DUPLICATE_CLOSE_SOURCE, which also removes it from the child; bytes written
  // through the copy that arrive at the read end show that inChild named the pipe in the child.
  ASSERT_TRUE(::DuplicateHandle(child.process.hProcess, inChild, ::GetCurrentProcess(), &back, 0,
                                FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  Owned backOwned(back);
  writeBytes(back, "from the child's handle");
  EXPECT_EQ(readAvailable(pipe.read.get()), "from the child's handle");

  // A closed source handle fails.
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Once released and closed, the value names nothing, and the seam's duplicate of it must fail
  // with ERROR_INVALID_HANDLE.
  const HANDLE closed = event.release();
  CloseHandle(closed);
  Handle none = nullptr;
  ::SetLastError(0);
  EXPECT_FALSE(seam().DuplicateHandle(::GetCurrentProcess(), closed, ::GetCurrentProcess(), &none,
                                      0, false, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// What a child in report mode received when started through the seam.
struct Started {
  // created and error hold the seam call's result and its last error; the fields after them are
  // filled only when a child was created.
  bool created = false;
  DWORD error = 0;
  win::PROCESS_INFORMATION information;
  std::map<std::string, std::string> report;
  std::string errorText;
  bool eventSet = false;
};

struct Launch {
  std::wstring applicationName = ownPath();
  std::wstring commandLine;  // empty: the child's own, in report mode
  bool inheritHandles = true;
  DWORD creationFlags = CREATE_UNICODE_ENVIRONMENT;
  std::u16string environment;     // empty: NULL, the parent's
  std::wstring currentDirectory;  // empty: NULL, the parent's
};

const std::string kChildInput = "the child's input";

// Starts a child in report mode through the seam: its standard input a pipe
// with kChildInput, its standard output and error two files, an inheritable event
// named on its command line. Waits for its end.
Started launch(const Launch& how) {
  Started started;
  // bInheritHandle TRUE makes the event, both pipe ends and both files inheritable.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Owned event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  HANDLE inputRead = nullptr, inputWrite = nullptr;
  EXPECT_TRUE(CreatePipe(&inputRead, &inputWrite, &inheritable, 0));
  Owned inputReadOwned(inputRead), inputWriteOwned(inputWrite);
  // The parent's write end must not reach the child; a child holding it would keep the pipe open
  // and never see its input end.
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  auto createOutput = [&](const wchar_t* name) {
    // CREATE_ALWAYS empties each file on every launch, so a report left by an earlier launch
    // cannot be read as this one's.
    return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  Owned output(createOutput(L"seam-child-output.txt"));
  Owned error(createOutput(L"seam-child-error.txt"));

  wchar_t eventText[32];
  // Inherited handles keep their value in the child, so the event's value, written in hexadecimal,
  // lets the child name it; 32 units hold the 16 digits of a 64-bit value.
  std::swprintf(eventText, 32, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(event.get())));
  std::wstring line =
      how.commandLine.empty() ? childCommandLine(L"report", eventText) : how.commandLine;
  // A writable copy, as CreateProcessW may change the command line it is given.
  std::u16string commandLine = u16(line);
  win::STARTUPINFOW startup;
  startup.cb = win::kStartupInfoSize;
  // Hands the three handles below to the child; its report shows the flag's value 0x100 as
  // startupFlags 100.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();
  win::PROCESS_INFORMATION& information = started.information;
  // Markers in all four fields, so values the seam did not write would show in the tests that
  // compare them.
  information.hProcess = information.hThread = reinterpret_cast<Handle>(0xA5A5A5A5);
  information.dwProcessId = information.dwThreadId = 0xA5A5A5A5;
  const std::u16string directory = u16(how.currentDirectory);
  ::SetLastError(0);
  started.created = seam().CreateProcessW(
      u(how.applicationName.c_str()), commandLine.data(), how.inheritHandles, how.creationFlags,
      how.environment.empty() ? nullptr : how.environment.c_str(),
      directory.empty() ? nullptr : directory.c_str(), &startup, &information);
  started.error = seam().GetLastError();
  // The parent's read end is closed once the child holds its own; input goes only to a created
  // child, and closing the write end then ends the child's input after kChildInput.
  inputReadOwned.reset();
  if (started.created) writeBytes(inputWrite, kChildInput);
  inputWriteOwned.reset();
  // The parent's copies of both files are closed; the child writes through the handles it
  // inherited.
  output.reset();
  error.reset();
  // Without a child there is nothing to wait for or read, and information still holds the markers.
  if (!started.created) return started;
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 30000), WAIT_OBJECT_0);
  started.report = parseReport(fileContent(L"seam-child-output.txt"));
  started.errorText = fileContent(L"seam-child-error.txt");
  // A zero wait only polls; the event has no name, so the child can have set it only through an
  // inherited handle.
  started.eventSet = WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
  return started;
}

// Closes the process and thread handles the seam gave back; a failed launch gave none.
void closeProcess(const Started& started) {
  if (!started.created) return;
  CloseHandle(started.information.hProcess);
  CloseHandle(started.information.hThread);
}

TEST(CreateProcessW, GivesTheChildEachArgument) {
  ASSERT_TRUE(CreateDirectoryW(L"seam-child-directory", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  wchar_t directory[MAX_PATH];
  // An absolute path, as the directory the child reports is compared with it as given.
  ASSERT_GT(GetFullPathNameW(L"seam-child-directory", MAX_PATH, directory, nullptr), 0u);
  Launch how;
  // A first word that names no program: the child is the application named.
  how.commandLine = L"not-a-program --child report 0";
  // Each entry ends in a null unit and c_str adds the last one, closing the block; the first entry
  // holds two characters outside ASCII.
  how.environment = u"SEAM_PROBE=caf\u00e9 \u20ac"s + u'\0' + u"OTHER=1" + u'\0';
  how.currentDirectory = directory;
  const Started started = launch(how);
  ASSERT_TRUE(started.created) << started.error;
  const auto& report = started.report;
  ASSERT_FALSE(report.empty()) << fileContent(L"seam-child-output.txt");
  EXPECT_EQ(report.at("commandLine"), "not-a-program --child report 0");
  EXPECT_EQ(report.at("modulePath"), utf8(ownPath()));
  EXPECT_EQ(report.at("currentDirectory"), utf8(directory));
  EXPECT_EQ(report.at("probe"), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(report.at("startupFlags"), "100");
  // Each standard handle in its own slot.
  EXPECT_EQ(report.at("input"), kChildInput);
  EXPECT_EQ(started.errorText, kChildErrorText);
  closeProcess(started);
  RemoveDirectoryW(L"seam-child-directory");
}

TEST(CreateProcessW, LeavesTheEnvironmentAndDirectoryToTheParentWhenNull) {
  // Set here and removed at the end; a child given a null environment must see the parent's value.
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_PROBE", L"from the parent"));
  const Started started = launch({});
  ASSERT_TRUE(started.created) << started.error;
  ASSERT_FALSE(started.report.empty());
  EXPECT_EQ(started.report.at("probe"), "from the parent");
  wchar_t directory[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  EXPECT_EQ(started.report.at("currentDirectory"), utf8({directory, length}));
  closeProcess(started);
  SetEnvironmentVariableW(L"SEAM_PROBE", nullptr);
}

TEST(CreateProcessW, InheritsHandlesOnlyWhenAsked) {
  // With inheritance the child can set the inheritable event and reports it as inherited; without
  // it, neither happens.
  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit ? "inheriting" : "not inheriting");
    Launch how;
    how.inheritHandles = inherit;
    const Started started = launch(how);
    ASSERT_TRUE(started.created) << started.error;
    ASSERT_FALSE(started.report.empty());
    EXPECT_EQ(started.eventSet, inherit);
    EXPECT_EQ(started.report.at("inherited"), inherit ? "yes" : "no");
    closeProcess(started);
  }
}

TEST(CreateProcessW, TakesTheCreationFlagsGiven) {
  // CREATE_SUSPENDED: the child's thread waits until it is resumed, which
  // ResumeThread tells by the suspend count it gives back.
  std::u16string commandLine = u16(childCommandLine(L"sleep", L"0"));
  win::STARTUPINFOW startup;
  startup.cb = win::kStartupInfoSize;
  win::PROCESS_INFORMATION information;
  ASSERT_TRUE(seam().CreateProcessW(u(ownPath().c_str()), commandLine.data(), false,
                                    CREATE_SUSPENDED, nullptr, nullptr, &startup, &information));
  // ResumeThread gives back the suspend count from before it: 1 for a thread created suspended, 0
  // for one already running.
  EXPECT_EQ(ResumeThread(information.hThread), 1u);
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(information.hProcess);
  CloseHandle(information.hThread);

  // CREATE_UNICODE_ENVIRONMENT: the block is read as wide units.
  Launch how;
  // é is a single wide unit, and the child must report it in its two-byte UTF-8 form.
  how.environment = u"SEAM_PROBE=\u00e9"s + u'\0';
  const Started started = launch(how);
  ASSERT_TRUE(started.created) << started.error;
  ASSERT_FALSE(started.report.empty());
  EXPECT_EQ(started.report.at("probe"), "\xc3\xa9");
  closeProcess(started);
}

// The ids must match the handles, the child must report the same process id the parent got, and
// the two ids must differ, so one was not given for the other.
TEST(CreateProcessW, GivesBackTheProcessAndThreadItMade) {
  const Started started = launch({});
  ASSERT_TRUE(started.created) << started.error;
  ASSERT_FALSE(started.report.empty());
  const win::PROCESS_INFORMATION& information = started.information;
  EXPECT_EQ(GetProcessId(information.hProcess), information.dwProcessId);
  EXPECT_EQ(GetThreadId(information.hThread), information.dwThreadId);
  EXPECT_EQ(started.report.at("processId"), std::to_string(information.dwProcessId));
  EXPECT_NE(information.dwProcessId, information.dwThreadId);
  closeProcess(started);
}

TEST(CreateProcessW, ReportsAFailure) {
  Launch how;
  // A name that exists nowhere: the call fails with ERROR_FILE_NOT_FOUND and launch returns before
  // any wait.
  how.applicationName = L"seam-no-such-program.exe";
  const Started started = launch(how);
  EXPECT_FALSE(started.created);
  EXPECT_EQ(started.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(WaitForSingleObject, WaitsAsLongAsItIsToldForTheHandleGiven) {
  // A timer that is set 10 s from now: a wait longer than asked for shows as a
  // wrong result, not as a test that never ends.
  Owned late(CreateWaitableTimerW(nullptr, TRUE, nullptr));
  LARGE_INTEGER due;
  // A negative due time is relative and counted in 100 ns units: 10 × 10,000,000 units is 10 s.
  due.QuadPart = -10LL * 10'000'000;
  ASSERT_TRUE(SetWaitableTimer(late.get(), &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(seam().WaitForSingleObject(late.get(), 0), static_cast<std::uint32_t>(WAIT_TIMEOUT));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(seam().WaitForSingleObject(late.get(), 300), static_cast<std::uint32_t>(WAIT_TIMEOUT));
  const ULONGLONG waited = GetTickCount64() - start;
  // The 300 ms wait must not end early, with 50 ms left for the tick count's coarseness, nor run
  // anywhere near the timer's 10 s.
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 5000u);

  Owned set(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // Already set, the event ends even an INFINITE wait at once.
  EXPECT_EQ(seam().WaitForSingleObject(set.get(), INFINITE), WAIT_OBJECT_0);

  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE closed = event.release();
  CloseHandle(closed);
  ::SetLastError(0);
  // A closed handle makes the wait fail with WAIT_FAILED and ERROR_INVALID_HANDLE.
  EXPECT_EQ(seam().WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

TEST(GetExitCodeProcess, GivesTheCodeOrThatTheProcessStillRuns) {
  Child running(L"sleep", L"30000");
  std::uint32_t code = 0xA5A5A5A5;
  EXPECT_TRUE(seam().GetExitCodeProcess(running.process.hProcess, &code));
  EXPECT_EQ(code, static_cast<std::uint32_t>(STILL_ACTIVE));

  // The argument, written in hexadecimal, comes back as the exit code.
  Child ended(L"exit", L"c000013a");
  ASSERT_EQ(WaitForSingleObject(ended.process.hProcess, 30000), WAIT_OBJECT_0);
  code = 0xA5A5A5A5;
  EXPECT_TRUE(seam().GetExitCodeProcess(ended.process.hProcess, &code));
  EXPECT_EQ(code, 0xC000013Au);

  ::SetLastError(0);
  EXPECT_FALSE(seam().GetExitCodeProcess(nullptr, &code));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

struct ProcessTimes {
  std::uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
};

ProcessTimes directTimes(HANDLE process) {
  FILETIME times[4] = {};
  EXPECT_TRUE(::GetProcessTimes(process, &times[0], &times[1], &times[2], &times[3]));
  auto ticks = [](const FILETIME& time) {
    // The high word goes above the low one: high 1 and low 2 give 0x100000002.
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  return {ticks(times[0]), ticks(times[1]), ticks(times[2]), ticks(times[3])};
}

TEST(GetProcessTimes, GivesEachOfTheFourTimesInItsPlace) {
  // Waited to its end, so the child's creation and exit times are both set.
  Child spun(L"spin", L"300");
  ASSERT_EQ(WaitForSingleObject(spun.process.hProcess, 30000), WAIT_OBJECT_0);
  // Windows gives the ended child's processor times, which stand still; Wine
  // (8.0) gives the caller its own for any process, which move between two
  // calls. So each of the seam's must lie between two direct calls', and this
  // process first keeps busy until its own user time is 100 ms above its
  // kernel time: either way the user time then stands well above the kernel
  // time, and the one given for the other shows.
  // GetTickCount64 reads memory and asks the system nothing; the times are
  // asked every 50 ms only, since each asking costs kernel time.
  for (const ULONGLONG end = GetTickCount64() + 10000; GetTickCount64() < end;) {
    const ProcessTimes own = directTimes(::GetCurrentProcess());
    // 1,000,000 units of 100 ns are the 100 ms the comment above asks for; the loop gives up after
    // 10 s.
    if (own.user > own.kernel + 1'000'000) break;
    // A busy wait of 50 ms, spending user time between two askings.
    for (const ULONGLONG next = GetTickCount64() + 50; GetTickCount64() < next;) {
    }
  }
  const ProcessTimes before = directTimes(spun.process.hProcess);
  // Four different markers, so a slot left unwritten or filled from another slot shows.
  ProcessTimes times{1, 2, 3, 4};
  EXPECT_TRUE(seam().GetProcessTimes(spun.process.hProcess, &times.creation, &times.exit,
                                     &times.kernel, &times.user));
  const ProcessTimes after = directTimes(spun.process.hProcess);
  // With after.kernel below before.user, a kernel time put in the user slot would fail the
  // before.user bound below, and a user time put in the kernel slot would fail the after.kernel
  // bound.
  ASSERT_LT(after.kernel, before.user) << "the user time must stand above the kernel time";
  // Creation and exit do not move between calls, so they must equal the direct values, and exit
  // must come after creation.
  EXPECT_EQ(times.creation, before.creation);
  EXPECT_EQ(times.exit, before.exit);
  EXPECT_LT(times.creation, times.exit);
  EXPECT_LE(before.kernel, times.kernel);
  EXPECT_LE(times.kernel, after.kernel);
  EXPECT_LE(before.user, times.user);
  EXPECT_LE(times.user, after.user);

  ::SetLastError(0);
  EXPECT_FALSE(
      seam().GetProcessTimes(nullptr, &times.creation, &times.exit, &times.kernel, &times.user));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace seam_test
