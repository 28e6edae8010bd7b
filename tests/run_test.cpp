#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "fake_windows.h"

namespace launcher {
namespace {

using testing::FakeWindows;
using testing::wide;

// A stand-in with the agent beside the launcher and the given bytes on a
// piped standard input.
struct Machine : FakeWindows {
  std::string input;
  std::size_t offset = 0;

  explicit Machine(std::string stdinBytes) : input(std::move(stdinBytes)) {
    files[u"C:\\Tools\\vemra-saml.exe"] = {};
    onReadFile = [this](Handle, void* buffer, std::uint32_t size, std::uint32_t* read) {
      std::size_t n = std::min<std::size_t>(size, input.size() - offset);
      std::memcpy(buffer, input.data() + offset, n);
      offset += n;
      *read = static_cast<std::uint32_t>(n);
      return true;
    };
  }

  std::size_t firstCall(const std::string& name) const {
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), name) - calls.begin());
  }
};

std::string hex(std::uint32_t value) {
  char digits[8];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr;
  return "0x" + std::string(digits, end);
}

TEST(StartUp, QuietsErrorsRegistersTheHandlerAndTakesTheStreamsInOrder) {
  FakeWindows api;
  api.consoles.insert(api.stdOutput);
  api.consoles.insert(api.stdError);
  const std::map<std::uint32_t, std::pair<std::string, Handle>> standardHandles = {
      {win::STD_INPUT_HANDLE, {"STD_INPUT_HANDLE", api.stdInput}},
      {win::STD_OUTPUT_HANDLE, {"STD_OUTPUT_HANDLE", api.stdOutput}},
      {win::STD_ERROR_HANDLE, {"STD_ERROR_HANDLE", api.stdError}},
  };
  // Each call with its arguments, handles by name.
  std::vector<std::string> log;
  std::uint32_t errorMode = 0x4;  // the mode the process started with
  api.onSetErrorMode = [&](std::uint32_t mode) {
    log.push_back("SetErrorMode " + hex(mode));
    return std::exchange(errorMode, mode);
  };
  api.onSetConsoleCtrlHandler = [&](ConsoleCtrlHandler handler, bool add) {
    log.push_back(std::string("SetConsoleCtrlHandler ") + (add ? "TRUE" : "FALSE"));
    api.ctrlHandler = handler;
    return true;
  };
  api.onGetStdHandle = [&](std::uint32_t which) {
    const auto found = standardHandles.find(which);
    log.push_back("GetStdHandle " +
                  (found == standardHandles.end() ? hex(which) : found->second.first));
    return found == standardHandles.end() ? win::INVALID_HANDLE_VALUE : found->second.second;
  };
  api.onSetHandleInformation = [&](Handle handle, std::uint32_t mask, std::uint32_t flags) {
    log.push_back("SetHandleInformation " + api.nameOf(handle) + " " + hex(mask) + " " +
                  hex(flags));
    return true;
  };
  api.onGetConsoleMode = [&](Handle handle, std::uint32_t* mode) {
    log.push_back("GetConsoleMode " + api.nameOf(handle));
    *mode = 0;
    return api.consoles.contains(handle);
  };
  StandardStreams streams = startUp(api);

  const std::vector<std::string> expected = {
      "SetErrorMode 0x2",     // SEM_NOGPFAULTERRORBOX alone, to read the start mode
      "SetErrorMode 0x8007",  // the start mode with 0x8003 added
      "SetConsoleCtrlHandler TRUE",
      "GetStdHandle STD_INPUT_HANDLE",
      "SetHandleInformation stdin 0x1 0x0",  // HANDLE_FLAG_INHERIT cleared
      "GetConsoleMode stdin",
      "GetStdHandle STD_OUTPUT_HANDLE",
      "SetHandleInformation stdout 0x1 0x0",
      "GetConsoleMode stdout",
      "GetStdHandle STD_ERROR_HANDLE",
      "SetHandleInformation stderr 0x1 0x0",
      "GetConsoleMode stderr",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(api.calls.size(), log.size());  // no call beyond these
  EXPECT_NE(api.ctrlHandler, nullptr);
  EXPECT_EQ(streams.input.kind, StreamKind::stream);
  EXPECT_EQ(streams.output.kind, StreamKind::console);
  EXPECT_EQ(streams.error.kind, StreamKind::console);
  EXPECT_EQ(streams.input.handle, api.stdInput);
  EXPECT_EQ(streams.output.handle, api.stdOutput);
  EXPECT_EQ(streams.error.handle, api.stdError);
}

// The quiet bits are joined to the start mode, never added to it nor toggled:
// a parent that set some of them already tells the three apart.
TEST(StartUp, ErrorModeJoinsTheQuietBitsToTheModeItStartedWith) {
  const struct {
    std::uint32_t startMode;
    std::uint32_t setMode;
  } rows[] = {
      {0x0, 0x8003},    {0x4, 0x8007},  // no bit in common
      {0x1, 0x8003},                    // SEM_FAILCRITICALERRORS already set
      {0x8003, 0x8003},                 // all three already set
      {0x8000, 0x8003},                 // SEM_NOOPENFILEERRORBOX already set
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(hex(row.startMode));
    FakeWindows api;
    std::uint32_t errorMode = row.startMode;
    std::vector<std::uint32_t> modes;
    api.onSetErrorMode = [&](std::uint32_t mode) {
      modes.push_back(mode);
      return std::exchange(errorMode, mode);
    };
    startUp(api);
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{win::SEM_NOGPFAULTERRORBOX, row.setMode}));
  }
}

// Every call of the start-up and of the handler's end starts from last error 0,
// also those whose result is ignored: each call leaves the stand-in's stale
// one behind.
TEST(StartUp, ClearsTheLastErrorBeforeEachCall) {
  FakeWindows api;
  startUp(api);
  ASSERT_NE(api.ctrlHandler, nullptr);
  api.ctrlHandler(win::CTRL_BREAK_EVENT);
  EXPECT_EQ(api.unclearedCalls, std::vector<std::string>{});
  EXPECT_EQ(api.exitCode, std::optional<std::uint32_t>(2));
}

TEST(ConsoleEvents, CtrlCAndCtrlBreakEndWithStatusTwoOthersAreLeftToTheSystem) {
  struct Row {
    std::uint32_t event;
    bool handled;
  } rows[] = {
      {win::CTRL_C_EVENT, true},         {win::CTRL_BREAK_EVENT, true},
      {win::CTRL_CLOSE_EVENT, false},    {win::CTRL_LOGOFF_EVENT, false},
      {win::CTRL_SHUTDOWN_EVENT, false},
  };
  for (const Row& row : rows) {
    FakeWindows api;
    EXPECT_EQ(handleConsoleEvent(api, row.event), row.handled) << row.event;
    if (row.handled) {
      EXPECT_EQ(api.exitCode, std::optional<std::uint32_t>(2)) << row.event;
    } else {
      EXPECT_FALSE(api.exitCode.has_value()) << row.event;
    }
  }
}

TEST(ConsoleEvents, TheRegisteredHandlerReachesTheSeam) {
  FakeWindows api;
  startUp(api);
  ASSERT_NE(api.ctrlHandler, nullptr);
  EXPECT_TRUE(api.ctrlHandler(win::CTRL_C_EVENT));
  EXPECT_EQ(api.exitCode, std::optional<std::uint32_t>(2));
}

TEST(IdpArgument, IsThePrefixAndTheInputByteForByte) {
  using namespace std::string_literals;
  struct Row {
    std::string input, argument;
  } rows[] = {
      {"", "--idpUrl="},
      {"https://idp.example.com/sso?a=1&b=%41", "--idpUrl=https://idp.example.com/sso?a=1&b=%41"},
      {"%v%s%%", "--idpUrl=%v%s%%"},  // never read as a format
      {"a b", "--idpUrl=a b"},
      {"a\0b\xff"s, "--idpUrl=a\0b\xff"s},
  };
  for (const Row& row : rows) EXPECT_EQ(buildIdpArgument(row.input), row.argument);
}

TEST(Run, StartsTheAgentBesideTheLauncherWithTheTrimmedInput) {
  Machine api(" https://idp.example.com/sso?a=1&b=%41 \r\n");
  EXPECT_EQ(runLauncher(api), kExitSuccess);

  ASSERT_TRUE(api.createdProcess.has_value());
  EXPECT_EQ(api.createdProcess->applicationName, u"C:\\Tools\\vemra-saml.exe");
  EXPECT_EQ(api.createdProcess->commandLine,
            u"C:\\Tools\\vemra-saml.exe --idpUrl=https://idp.example.com/sso?a=1&b=%41");
  EXPECT_NE(api.createdProcess->startupInfo.hStdOutput, nullptr);
  // Only the duplicates made for the agent are inheritable when it starts.
  for (const std::string& name : api.createdProcess->inheritableOpen) {
    EXPECT_EQ(name.rfind("dup:", 0), 0u) << name;
  }
  EXPECT_TRUE(api.writtenBytes[api.stdError].empty());
  EXPECT_FALSE(api.exitCode.has_value());  // the entry function ends the process
}

TEST(Run, TheStepsComeInTheirOrder) {
  Machine api("x");
  runLauncher(api);
  std::vector<std::size_t> order = {
      api.firstCall("SetConsoleCtrlHandler"),
      api.firstCall("GetModuleFileNameW"),
      api.firstCall("ReadFile"),
      api.firstCall("GetEnvironmentVariableW"),
      api.firstCall("CreateFileW"),
      api.firstCall("CreateProcessW"),
      api.firstCall("WaitForSingleObject"),
  };
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_LT(order.back(), api.calls.size());
}

TEST(Run, AnAgentFailureIsOneLineOnStandardErrorAndStatusOne) {
  Machine api("https://idp");
  api.processExitCode = 3;
  EXPECT_EQ(runLauncher(api), kExitFailure);
  EXPECT_TRUE(std::regex_match(api.writtenBytes[api.stdError],
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d exit status 3\n)")))
      << api.writtenBytes[api.stdError];
}

TEST(Run, AFailedExecutablePathQueryEndsTheRunBeforeInputIsRead) {
  Machine api("https://idp");
  api.onGetModuleFileNameW = [&](char16_t*, std::uint32_t) { return api.fail(5, 0u); };
  EXPECT_EQ(runLauncher(api), kExitFailure);
  EXPECT_EQ(api.count("ReadFile"), 0u);
  EXPECT_EQ(api.count("CreateProcessW"), 0u);
}

TEST(Run, AFailedReadEndsTheRunBeforeTheAgentIsLookedFor) {
  Machine api("https://idp");
  api.onReadFile = [&](Handle, void*, std::uint32_t, std::uint32_t* read) {
    *read = 0;
    return api.fail(win::ERROR_ACCESS_DENIED, false);
  };
  EXPECT_EQ(runLauncher(api), kExitFailure);
  EXPECT_EQ(api.count("GetEnvironmentVariableW"), 0u);
  EXPECT_EQ(api.count("CreateProcessW"), 0u);
  EXPECT_NE(api.writtenBytes[api.stdError].find(" read /dev/stdin: "), std::string::npos);
}

TEST(Run, AMissingAgentIsALookupFailureAndNothingStarts) {
  Machine api("https://idp");
  api.files.clear();
  EXPECT_EQ(runLauncher(api), kExitFailure);
  EXPECT_EQ(api.count("CreateProcessW"), 0u);
  const std::string& line = api.writtenBytes[api.stdError];
  EXPECT_NE(line.find(R"( exec: "C:\\Tools\\vemra-saml.exe": file does not exist)"
                      "\n"),
            std::string::npos)
      << line;
}

// The same rule for every call of whole runs, each call leaving a stale last
// error behind: a good run, and failing ones that write the line to a console
// and to a stream, one of them with a system message to look up.
TEST(Run, EveryCallStartsFromLastErrorZero) {
  struct Case {
    const char* name;
    bool consoles;              // standard input and error are consoles
    std::uint32_t agentExit;    // the agent's exit code
    std::uint32_t createError;  // CreateProcessW fails with it; 0: it succeeds
    std::uint32_t status;
    const char* reaches;  // a call that shows the run took the path of the case
  };
  const Case cases[] = {
      {"the agent ends with 0", false, 0, 0, kExitSuccess, "GetProcessTimes"},
      {"the agent ends with 3, at a console", true, 3, 0, kExitFailure, "WriteConsoleW"},
      {"the agent cannot start", false, 0, win::ERROR_ACCESS_DENIED, kExitFailure,
       "FormatMessageW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine api(" https://idp\r\n");
    api.processExitCode = c.agentExit;
    if (c.consoles) {
      api.consoles = {api.stdInput, api.stdError};
      api.onReadConsoleW = [&api](Handle, char16_t* buffer, std::uint32_t, std::uint32_t* read) {
        const std::u16string typed = api.count("ReadConsoleW") == 1 ? u"https://idp\x1a" : u"";
        std::copy(typed.begin(), typed.end(), buffer);
        *read = static_cast<std::uint32_t>(typed.size());
        return true;
      };
    }
    if (c.createError != 0) {
      api.onCreateProcessW = [&api, &c](const char16_t*, char16_t*, bool, std::uint32_t,
                                        const char16_t*, const char16_t*, const win::STARTUPINFOW*,
                                        win::PROCESS_INFORMATION*) {
        return api.fail(c.createError, false);
      };
    }
    EXPECT_EQ(runLauncher(api), c.status);
    EXPECT_NE(api.count(c.reaches), 0u);
    EXPECT_EQ(api.unclearedCalls, std::vector<std::string>{});
  }
}

TEST(Run, AnAbsentStandardErrorStillEndsWithStatusOne) {
  Machine api("https://idp");
  api.stdError = win::INVALID_HANDLE_VALUE;
  api.processExitCode = 1;
  EXPECT_EQ(runLauncher(api), kExitFailure);
  EXPECT_EQ(api.count("WriteFile"), 0u);
  EXPECT_EQ(api.count("WriteConsoleW"), 0u);
}

}  // namespace
}  // namespace launcher
