/*
 * Tests makeAgentCommand, setStandardOutput and runAndWait against a FakeWindows that records each
 * API call by name, each handle it hands out by name, and each handle closed. prepare gives a fake
 * an agent file, an environment, non-inheritable standard handles, and hooks that name null-device
 * opens by their access and duplicates with a "dup:" prefix; it then clears the call log. A test
 * builds the command as main would, runs it, and compares the call order, the CreateProcessW
 * arguments, the error text, and the handles closed and left open. Table rows make one step fail
 * at a time and check that only what was opened before the failure gets closed.
 */
#include "agent_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_windows.h"

namespace launcher {
namespace {

using testing::FakeWindows;
using testing::narrow;
using testing::wide;
using Names = std::vector<std::string>;

constexpr char kAgentExe[] = "C:\\Tools\\vemra-saml.exe";
// The & and ? stay untouched on a plain command line, and the batch test shows them passed inside
// quotes.
constexpr char kUrlArgument[] = "--idpUrl=https://idp/sso?a=1&b=2";
// The fake never created this handle, so the DuplicateHandle hook in prepare fails on it with
// ERROR_INVALID_HANDLE.
const Handle kStaleHandle = reinterpret_cast<Handle>(0xDEAD0);

// What a successful run closes, in order: the thread handle, the duplicates of
// standard error, output and input, the null devices in the order opened, and
// at last the process handle.
const Names kClosedAfterCreation = {"thread",       "dup:NUL:write", "dup:stdout",
                                    "dup:NUL:read", "NUL:read",      "NUL:write"};

// Takes the list by value, so the caller's list, such as kClosedAfterCreation, stays unchanged
// while a copy with one more name is returned.
Names with(Names names, const std::string& last) {
  names.push_back(last);
  return names;
}

// One record per CreateFileW call, kept so tests can check the null devices were opened with the
// expected flags.
struct NullDeviceOpen {
  std::string name;
  std::uint32_t access, share, disposition, attributes;
};

// A stand-in with the agent at kAgentExe, the launcher's standard handles made
// non-inheritable as start-up leaves them, and null devices named by the
// access they were opened with.
void prepare(FakeWindows& windows, std::vector<NullDeviceOpen>& opens) {
  windows.files[wide(kAgentExe)] = {};
  windows.environment = {u"A=1", u"B=2"};
  // Clears only the inherit flag, so a test can tell the inheritable duplicates apart from the
  // launcher's own standard handles.
  for (Handle handle : {windows.stdInput, windows.stdOutput, windows.stdError}) {
    windows.SetLastError(0);
    windows.SetHandleInformation(handle, win::HANDLE_FLAG_INHERIT, 0);
  }
  // Each open of the null device is logged, and read access names the handle "NUL:read" while any
  // other access names it "NUL:write".
  windows.onCreateFileW = [&windows, &opens](const char16_t* name, std::uint32_t access,
                                             std::uint32_t share, std::uint32_t disposition,
                                             std::uint32_t attributes) {
    opens.push_back({narrow(name), access, share, disposition, attributes});
    return windows.makeHandle(access == win::GENERIC_READ ? "NUL:read" : "NUL:write");
  };
  // Checks that every duplication stays within the current process, keeps the same access and is
  // made inheritable; a source the fake does not hold open fails as a stale handle would.
  windows.onDuplicateHandle = [&windows](Handle sourceProcess, Handle source, Handle targetProcess,
                                         Handle* target, std::uint32_t access, bool inherit,
                                         std::uint32_t options) {
    EXPECT_EQ(sourceProcess, FakeWindows::currentProcess());
    EXPECT_EQ(targetProcess, FakeWindows::currentProcess());
    EXPECT_EQ(access, 0u);
    EXPECT_TRUE(inherit);
    EXPECT_EQ(options, win::DUPLICATE_SAME_ACCESS);
    if (!windows.isOpen(source)) return windows.fail(win::ERROR_INVALID_HANDLE, false);
    *target = windows.makeHandle("dup:" + windows.nameOf(source), inherit);
    return true;
  };
  // Drops the calls made by the setup itself, so counts and order seen by tests start with the
  // code under test.
  windows.calls.clear();
}

// The command as main makes it.
AgentCommand mainCommand(Handle standardOutput, std::string input = kUrlArgument) {
  // The arguments start with the agent path itself, as arguments[0], followed by the single given
  // argument.
  AgentCommand made = makeAgentCommand(kAgentExe, {std::move(input)});
  setStandardOutput(made, {standardOutput, StreamKind::stream});
  return made;
}

class AgentProcess : public ::testing::Test {
 protected:
  // Each test gets a freshly prepared fake; tests that need different hooks replace them after
  // construction.
  AgentProcess() { prepare(windows, nullDeviceOpens); }

  AgentCommand command(std::string input = kUrlArgument) {
    return mainCommand(windows.stdOutput, std::move(input));
  }

  // The text of the result is empty on success and otherwise the error message compared by the
  // failure tests.
  std::string run(AgentCommand& made) { return runAndWait(windows, made).text(windows); }

  FakeWindows windows;
  std::vector<NullDeviceOpen> nullDeviceOpens;
};

TEST_F(AgentProcess, MakingTheCommandAsksWindowsNothing) {
  AgentCommand made = command();
  EXPECT_EQ(made.path, kAgentExe);
  EXPECT_EQ(made.arguments, (Names{kAgentExe, kUrlArgument}));
  EXPECT_EQ(made.standardOutput, windows.stdOutput);
  EXPECT_FALSE(made.standardInput.has_value());
  EXPECT_FALSE(made.standardError.has_value());
  EXPECT_EQ(made.state, AgentState::made);
  // Building and setting output must be pure: the call log stays empty until runAndWait.
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(AgentProcess, SuccessfulRunPassesTheExactCreationArguments) {
  // Path and PATH name the same variable case-insensitively; the expected block keeps one entry
  // with the later value b, before TEMP, ending in a double NUL, 6+1+6+1+1 = 15 characters.
  windows.environment = {u"Path=a", u"TEMP=t", u"PATH=b"};
  windows.onGetProcessTimes = [](Handle, std::uint64_t* creation, std::uint64_t* exit,
                                 std::uint64_t* kernel, std::uint64_t* user) {
    *creation = 1, *exit = 2, *kernel = 3, *user = 4;
    return true;
  };
  AgentCommand made = command();
  EXPECT_EQ(run(made), "");

  ASSERT_TRUE(windows.createdProcess);
  const FakeWindows::CreateProcessCall& call = *windows.createdProcess;
  EXPECT_EQ(narrow(call.applicationName), kAgentExe);
  // No quoting is added, since neither argument holds a space or quote.
  EXPECT_EQ(narrow(call.commandLine), "C:\\Tools\\vemra-saml.exe --idpUrl=https://idp/sso?a=1&b=2");
  EXPECT_TRUE(call.inheritHandles);
  EXPECT_EQ(call.creationFlags, win::CREATE_UNICODE_ENVIRONMENT);
  EXPECT_EQ(call.environmentBlock, std::u16string(u"PATH=b\0TEMP=t\0\0", 15));
  EXPECT_TRUE(call.currentDirectoryIsNull);
  EXPECT_EQ(call.startupInfo.cb, 104u);
  EXPECT_EQ(call.startupInfo.dwFlags, win::STARTF_USESTDHANDLES);
  EXPECT_EQ(windows.nameOf(call.startupInfo.hStdInput), "dup:NUL:read");
  EXPECT_EQ(windows.nameOf(call.startupInfo.hStdOutput), "dup:stdout");
  EXPECT_EQ(windows.nameOf(call.startupInfo.hStdError), "dup:NUL:write");
  // Only the three duplicates are inheritable when the process is created; the null devices and
  // the launcher's standard handles are not.
  EXPECT_EQ(call.inheritableOpen, (Names{"dup:NUL:read", "dup:stdout", "dup:NUL:write"}));

  ASSERT_EQ(nullDeviceOpens.size(), 2u);
  for (const NullDeviceOpen& open : nullDeviceOpens) {
    EXPECT_EQ(open.name, "NUL");
    EXPECT_EQ(open.share, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE);
    EXPECT_EQ(open.disposition, win::OPEN_EXISTING);
    EXPECT_EQ(open.attributes, win::FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(nullDeviceOpens[0].access, win::GENERIC_READ);
  EXPECT_EQ(nullDeviceOpens[1].access, win::GENERIC_WRITE);

  EXPECT_EQ(windows.closed, with(kClosedAfterCreation, "process"));
  // After a clean run only the launcher's own three standard handles are left.
  EXPECT_EQ(windows.openHandles(), (Names{"stdin", "stdout", "stderr"}));
  EXPECT_EQ(made.state, AgentState::waited);
  // Once waited, the process handle is closed and cleared from the command.
  EXPECT_EQ(made.process, nullptr);
  EXPECT_EQ(made.exitState.exitCode, 0u);
  EXPECT_EQ(made.exitState.creationTime, 1u);
  EXPECT_EQ(made.exitState.exitTime, 2u);
  EXPECT_EQ(made.exitState.kernelTime, 3u);
  EXPECT_EQ(made.exitState.userTime, 4u);
}

TEST_F(AgentProcess, CallsComeInTheirOrder) {
  AgentCommand made = command();
  ASSERT_EQ(run(made), "");
  // After the lookup: the null devices, the environment, the duplicates,
  // the creation, the closing, the wait.
  Names calls(std::find(windows.calls.begin(), windows.calls.end(), "CreateFileW"),
              windows.calls.end());
  const Names expected = {"CreateFileW",
                          "CreateFileW",
                          "GetEnvironmentStringsW",
                          "FreeEnvironmentStringsW",
                          "GetCurrentProcess",
                          "GetCurrentProcess",
                          "DuplicateHandle",
                          "GetCurrentProcess",
                          "GetCurrentProcess",
                          "DuplicateHandle",
                          "GetCurrentProcess",
                          "GetCurrentProcess",
                          "DuplicateHandle",
                          "CreateProcessW",
                          "CloseHandle",
                          "CloseHandle",
                          "CloseHandle",
                          "CloseHandle",
                          "CloseHandle",
                          "CloseHandle",
                          "WaitForSingleObject",
                          "GetExitCodeProcess",
                          "GetProcessTimes",
                          "CloseHandle"};
  EXPECT_EQ(calls, expected);
}

TEST_F(AgentProcess, FoundPathWithAnExtensionIsTheApplicationName) {
  windows.files.clear();
  // Only the name with an added extension exists, so the lookup must find it by trying extensions.
  windows.files[wide("C:\\Tools\\vemra-saml.exe.com")] = {};
  AgentCommand made = command("--idpUrl=abc");
  EXPECT_EQ(run(made), "");
  EXPECT_EQ(made.path, "C:\\Tools\\vemra-saml.exe.com");
  // The found file replaces path only; arguments[0] stays as given, so the command line still
  // begins with the name without .com.
  EXPECT_EQ(made.arguments, (Names{kAgentExe, "--idpUrl=abc"}));
  ASSERT_TRUE(windows.createdProcess);
  EXPECT_EQ(narrow(windows.createdProcess->applicationName), "C:\\Tools\\vemra-saml.exe.com");
  EXPECT_EQ(narrow(windows.createdProcess->commandLine), "C:\\Tools\\vemra-saml.exe --idpUrl=abc");
}

// Without a standard output of its own the launcher still starts the agent,
// whose hStdOutput is then NULL.
TEST_F(AgentProcess, NoStandardOutputGivesTheAgentNone) {
  // An absent stream and a NULL one both end as a null standardOutput, and no null device is
  // opened in its place.
  const StandardStream outputs[] = {
      {win::INVALID_HANDLE_VALUE, StreamKind::absent},  // absent
      {nullptr, StreamKind::stream},                    // a file on NULL
  };
  for (const StandardStream& output : outputs) {
    SCOPED_TRACE(output.kind == StreamKind::absent ? "absent" : "NULL");
    // A fresh fake per case keeps the closed and call logs of one case out of the other.
    FakeWindows fresh;
    std::vector<NullDeviceOpen> opens;
    prepare(fresh, opens);
    AgentCommand made = makeAgentCommand(kAgentExe, {kUrlArgument});
    setStandardOutput(made, output);
    EXPECT_EQ(made.standardOutput, nullptr);
    EXPECT_EQ(runAndWait(fresh, made).text(fresh), "");
    ASSERT_TRUE(fresh.createdProcess);
    EXPECT_EQ(fresh.createdProcess->startupInfo.hStdOutput, nullptr);
    // With no output to duplicate only two inheritable duplicates exist, and no "dup:stdout" is
    // closed.
    EXPECT_EQ(fresh.createdProcess->inheritableOpen, (Names{"dup:NUL:read", "dup:NUL:write"}));
    EXPECT_EQ(fresh.closed, (Names{"thread", "dup:NUL:write", "dup:NUL:read", "NUL:read",
                                   "NUL:write", "process"}));
  }
}

// Not the case in this system, where main always sets it: an unset standard
// output gets the null device like the other two.
TEST_F(AgentProcess, UnsetStandardOutputGetsTheNullDevice) {
  AgentCommand made = makeAgentCommand(kAgentExe, {kUrlArgument});
  EXPECT_EQ(run(made), "");
  ASSERT_TRUE(windows.createdProcess);
  // A second write handle to the null device is opened for output, so "NUL:write" and its
  // duplicate each show up twice among the closed names.
  EXPECT_EQ(windows.nameOf(windows.createdProcess->startupInfo.hStdOutput), "dup:NUL:write");
  EXPECT_EQ(windows.closed, (Names{"thread", "dup:NUL:write", "dup:NUL:write", "dup:NUL:read",
                                   "NUL:read", "NUL:write", "NUL:write", "process"}));
}

// One row per place where run and wait can fail.
struct FailureRow {
  // Label shown by SCOPED_TRACE when a row fails.
  const char* where;
  // Installs the fault into the fake; null when the fault comes from the input or the standard
  // output.
  std::function<void(FakeWindows&)> script;
  std::string input;
  Handle standardOutput;  // nullptr: the launcher's own
  std::string text;
  Names closed;
  // True when the failure comes after creation but before a result, leaving the process handle
  // open and the state started.
  bool processLeftOpen;
  std::size_t duplications;  // DuplicateHandle calls made
  bool creationCalled;
};

std::vector<FailureRow> failureRows() {
  const Names created = kClosedAfterCreation;
  // Builds a script whose wait hook checks the wait is unbounded, then returns the given result
  // with the given last error.
  auto failWait = [](std::uint32_t result, std::uint32_t error) {
    return [=](FakeWindows& w) {
      w.onWaitForSingleObject = [&w, result, error](Handle, std::uint32_t milliseconds) {
        EXPECT_EQ(milliseconds, win::INFINITE);
        return w.fail(error, result);
      };
    };
  };
  auto failOpen = [](std::uint32_t failingAccess) {
    return [failingAccess](FakeWindows& w) {
      // The earlier hook is captured by value so opens with other access still succeed and keep
      // their names.
      auto opened = w.onCreateFileW;
      w.onCreateFileW = [&w, opened, failingAccess](const char16_t* name, std::uint32_t access,
                                                    std::uint32_t share, std::uint32_t disposition,
                                                    std::uint32_t attributes) {
        if (access == failingAccess)
          return w.fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
        return opened(name, access, share, disposition, attributes);
      };
    };
  };
  return {
      {"lookup",
       [](FakeWindows& w) { w.files.clear(); },
       kUrlArgument,
       nullptr,
       "exec: \"C:\\\\Tools\\\\vemra-saml.exe\": file does not exist",
       {},
       false,
       0,
       false},
      {"open NUL for input",
       failOpen(win::GENERIC_READ),
       kUrlArgument,
       nullptr,
       "open NUL: winapi error #5",
       {},
       false,
       0,
       false},
      {"open NUL for error",
       failOpen(win::GENERIC_WRITE),
       kUrlArgument,
       nullptr,
       "open NUL: winapi error #5",
       {"NUL:read"},
       false,
       0,
       false},
      {"NUL byte in the command line",
       nullptr,
       std::string("--idpUrl=a\0b", 12),
       nullptr,
       "fork/exec C:\\Tools\\vemra-saml.exe: invalid argument",
       {"NUL:read", "NUL:write"},
       false,
       0,
       false},
      {"DuplicateHandle on a stale standard output",
       nullptr,
       kUrlArgument,
       kStaleHandle,
       "fork/exec C:\\Tools\\vemra-saml.exe: winapi error #6",
       {"dup:NUL:read", "NUL:read", "NUL:write"},
       false,
       2,
       false},
      {"DuplicateHandle with last error 0",
       [](FakeWindows& w) {
         w.onDuplicateHandle = [&w](Handle, Handle source, Handle, Handle* target, std::uint32_t,
                                    bool inherit, std::uint32_t) {
           // Fails the third duplication, of standard error, while leaving last error 0; the
           // expected text shows that case reported as invalid argument rather than a winapi
           // number.
           if (w.nameOf(source) == "NUL:write") return w.fail(0, false);
           *target = w.makeHandle("dup:" + w.nameOf(source), inherit);
           return true;
         };
       },
       kUrlArgument,
       nullptr,
       "fork/exec C:\\Tools\\vemra-saml.exe: invalid argument",
       {"dup:stdout", "dup:NUL:read", "NUL:read", "NUL:write"},
       false,
       3,
       false},
      {"CreateProcessW",
       [](FakeWindows& w) {
         w.onCreateProcessW = [&w](const char16_t*, char16_t*, bool, std::uint32_t, const char16_t*,
                                   const char16_t*, const win::STARTUPINFOW*,
                                   win::PROCESS_INFORMATION*) {
           // With no process created there is no thread to close; the duplicates close in reverse
           // of their making, then the null devices.
           return w.fail(win::ERROR_FILE_NOT_FOUND, false);
         };
       },
       kUrlArgument,
       nullptr,
       "fork/exec C:\\Tools\\vemra-saml.exe: winapi error #2",
       {"dup:NUL:write", "dup:stdout", "dup:NUL:read", "NUL:read", "NUL:write"},
       false,
       3,
       true},
      {"WAIT_FAILED", failWait(win::WAIT_FAILED, win::ERROR_INVALID_HANDLE), kUrlArgument, nullptr,
       "WaitForSingleObject: winapi error #6", created, true, 3, true},
      {"WAIT_FAILED with last error 0", failWait(win::WAIT_FAILED, 0), kUrlArgument, nullptr,
       "WaitForSingleObject: invalid argument", created, true, 3, true},
      {"WAIT_TIMEOUT", failWait(0x102, 0), kUrlArgument, nullptr,
       "os: unexpected result from WaitForSingleObject", created, true, 3, true},
      {"WAIT_ABANDONED", failWait(0x80, 0), kUrlArgument, nullptr,
       "os: unexpected result from WaitForSingleObject", created, true, 3, true},
      {"GetExitCodeProcess",
       [](FakeWindows& w) {
         w.onGetExitCodeProcess = [&w](Handle, std::uint32_t*) {
           return w.fail(win::ERROR_ACCESS_DENIED, false);
         };
       },
       kUrlArgument, nullptr, "GetExitCodeProcess: winapi error #5", created, true, 3, true},
      {"GetProcessTimes",
       [](FakeWindows& w) {
         w.onGetProcessTimes = [&w](Handle, std::uint64_t*, std::uint64_t*, std::uint64_t*,
                                    std::uint64_t*) {
           return w.fail(win::ERROR_ACCESS_DENIED, false);
         };
       },
       kUrlArgument, nullptr, "GetProcessTimes: winapi error #5", created, true, 3, true},
      {"exit code 1", [](FakeWindows& w) { w.processExitCode = 1; }, kUrlArgument, nullptr,
       "exit status 1", with(created, "process"), false, 3, true},
      {"exit code with the top bit set", [](FakeWindows& w) { w.processExitCode = 0xC000013A; },
       kUrlArgument, nullptr, "exit status 3221225786", with(created, "process"), false, 3, true},
  };
}

TEST(AgentProcessFailure, EachHasItsTextAndClosesWhatWasOpened) {
  // Each row gets its own fake and its own log of null-device opens so that no state carries over.
  for (const FailureRow& row : failureRows()) {
    SCOPED_TRACE(row.where);
    FakeWindows w;
    std::vector<NullDeviceOpen> opens;
    prepare(w, opens);
    // Scripts run after prepare, so they can replace or wrap the hooks it installed.
    if (row.script) row.script(w);

    AgentCommand made =
        mainCommand(row.standardOutput ? row.standardOutput : w.stdOutput, row.input);
    EXPECT_EQ(runAndWait(w, made).text(w), row.text);
    EXPECT_EQ(w.closed, row.closed);
    EXPECT_EQ(w.count("DuplicateHandle"), row.duplications);
    EXPECT_EQ(w.count("CreateProcessW"), row.creationCalled ? 1u : 0u);
    if (row.processLeftOpen) {
      // The caller still holds the process handle through made.process after a failed wait.
      EXPECT_TRUE(w.isOpen(made.process));
      EXPECT_EQ(w.openHandles(), (Names{"stdin", "stdout", "stderr", "process"}));
      EXPECT_EQ(made.state, AgentState::started);
    } else {
      EXPECT_EQ(w.openHandles(), (Names{"stdin", "stdout", "stderr"}));
    }
  }
}

TEST_F(AgentProcess, FailedStartTakesNoSnapshotBeforeTheHandlesAreReady) {
  windows.onCreateFileW = [this](const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t) {
    // Every null-device open fails, so start-up stops before any later step.
    return windows.fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
  };
  AgentCommand made = command();
  EXPECT_NE(run(made), "");
  // The environment is read only after the null devices are open, so a failed open never reads it.
  EXPECT_EQ(windows.count("GetEnvironmentStringsW"), 0u);
  EXPECT_EQ(made.state, AgentState::made);
  EXPECT_EQ(made.process, nullptr);
}

// --- batch agents (their command line: batch_command_line_test.cpp) ---

TEST_F(AgentProcess, BatchAgentRunsThroughCmdFromTheSystemDirectory) {
  windows.files.clear();
  // Only a .bat file exists, so the found agent is a batch file and runs through cmd.exe.
  windows.files[wide("C:\\Tools\\vemra-saml.exe.bat")] = {};
  AgentCommand made = command();
  EXPECT_EQ(run(made), "");
  ASSERT_TRUE(windows.createdProcess);
  EXPECT_EQ(narrow(windows.createdProcess->applicationName), "C:\\Windows\\system32\\cmd.exe");
  EXPECT_EQ(
      narrow(windows.createdProcess->commandLine),
      R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\vemra-saml.exe.bat" "--idpUrl=https://idp/sso?a=1&b=2"")");
  EXPECT_EQ(windows.createdProcess->creationFlags, win::CREATE_UNICODE_ENVIRONMENT);
  EXPECT_EQ(windows.closed, with(kClosedAfterCreation, "process"));
}

TEST_F(AgentProcess, BatchAgentWithALongSystemDirectory) {
  windows.files.clear();
  windows.files[wide("C:\\Tools\\vemra-saml.exe.cmd")] = {};
  const std::string directory = "C:\\" + std::string(300, 'w');
  // A directory of 303 characters checks that the system path is used whole when building the
  // cmd.exe name.
  windows.systemDirectory = wide(directory);
  AgentCommand made = command();
  EXPECT_EQ(run(made), "");
  ASSERT_TRUE(windows.createdProcess);
  EXPECT_EQ(narrow(windows.createdProcess->applicationName), directory + "\\cmd.exe");
}

TEST_F(AgentProcess, BatchAgentFailures) {
  const struct {
    const char* where;
    std::string input;
    std::uint32_t systemDirectoryError;  // 0: GetSystemDirectoryW succeeds
    const char* text;
  } rows[] = {
      {"injected quote", "--idpUrl=a\"&calc&\"", 0,
       "fork/exec C:\\Tools\\vemra-saml.exe.bat: invalid argument"},
      {"line break", "--idpUrl=a\r\ncalc", 0,
       "fork/exec C:\\Tools\\vemra-saml.exe.bat: invalid argument"},
      {"GetSystemDirectoryW", kUrlArgument, win::ERROR_ACCESS_DENIED,
       "fork/exec C:\\Tools\\vemra-saml.exe.bat: winapi error #5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.where);
    // The fixture's fake is shared across rows, so logs and files are reset for each row.
    windows.closed.clear();
    windows.calls.clear();
    windows.files.clear();
    windows.files[wide("C:\\Tools\\vemra-saml.exe.bat")] = {};
    // A zero error leaves the default GetSystemDirectoryW, which succeeds.
    if (row.systemDirectoryError != 0) {
      windows.onGetSystemDirectoryW = [this, &row](char16_t*, std::uint32_t) {
        return windows.fail(row.systemDirectoryError, 0u);
      };
    }
    AgentCommand made = command(row.input);
    EXPECT_EQ(run(made), row.text);
    // Each failure comes after both null devices are opened and before any duplication or
    // creation.
    EXPECT_EQ(windows.closed, (Names{"NUL:read", "NUL:write"}));
    EXPECT_EQ(windows.count("DuplicateHandle"), 0u);
    EXPECT_EQ(windows.count("CreateProcessW"), 0u);
    // Clears the hook so the next row sees GetSystemDirectoryW succeed again.
    windows.onGetSystemDirectoryW = nullptr;
  }
}

}  // namespace
}  // namespace launcher
