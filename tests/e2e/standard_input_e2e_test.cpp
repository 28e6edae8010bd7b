// Standard input of the real launcher.exe: pipes, files and the null device
// arrive byte for byte; a console ends its input at Ctrl+Z.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wine_harness.h"

namespace e2e {
namespace {

struct LauncherBeside {
  Layout layout;
  fs::path launcher = layout.addLauncher();
  fs::path agent = layout.addAgent();

  std::vector<std::string> argsFor(const std::string& option) const {
    return {layout.windowsPath("vemra-saml.exe"), option};
  }
};

TEST(StandardInput, StreamsArriveByteForByte) {
  struct Case {
    const char* name;
    Stdin stdinKind;
    std::string content;  // written to the pipe or the file
    std::string option;   // the agent's argument
  };
  const Case cases[] = {
      {"a pipe closed without writing", Stdin::Bytes, "", "--idpUrl="},
      {"the null device", Stdin::DevNull, "", "--idpUrl="},
      {"a file with a byte-order mark and CR LF", Stdin::File,
       "\xEF\xBB\xBFhttps://idp.example.com/\r\n", "--idpUrl=\xEF\xBB\xBFhttps://idp.example.com/"},
      {"a pipe with CR LF", Stdin::Bytes, "abc\r\n", "--idpUrl=abc"},
      {"0x1A ends nothing in a pipe", Stdin::Bytes,
       "a\x1A"
       "b\r\n",
       "--idpUrl=a\x1A"
       "b"},
      {"0x1A ends nothing in a file", Stdin::File,
       "a\x1A"
       "b",
       "--idpUrl=a\x1A"
       "b"},
  };
  LauncherBeside setup;
  const fs::path inputFile = setup.layout.addFile("input.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options{.stdinKind = c.stdinKind};
    if (c.stdinKind == Stdin::File) {
      setup.layout.addFile("input.txt", c.content);
      options.inputFile = inputFile;
    } else {
      options.input = c.content;
    }
    const RunResult result = run(setup.launcher, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << result.out;
    EXPECT_EQ(report->args, setup.argsFor(c.option));
  }
}

// Without a file descriptor 0 Wine still gives the launcher a standard input,
// but one that cannot be read: its handle on whatever descriptor 0 is once
// Wine has started, the current directory, which Wine holds open there. The
// read fails with ERROR_INVALID_FUNCTION, the agent is not started.
TEST(StandardInput, UnreadableInputIsAReadFailure) {
  constexpr std::uint32_t kErrorInvalidFunction = 1;
  LauncherBeside setup;
  const RunResult result = run(setup.launcher, {.stdinKind = Stdin::Closed});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(failureMessage(result.err),
            "read /dev/stdin: " + systemMessage(setup.layout, kErrorInvalidFunction));
}

// Typed text: Enter arrives as CR LF, and the console's input ends at Ctrl+Z.
TEST(StandardInput, ConsoleInputEndsAtCtrlZ) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // one piece after the other, as typed
    std::string option;
  };
  const Case cases[] = {
      {"Ctrl+Z on a line of its own", {"abc\r", "\x1A\r"}, "--idpUrl=abc"},
      {"Ctrl+Z inside a line drops the rest",
       {"abc\x1A"
        "def\r"},
       "--idpUrl=abc"},
      {"Ctrl+Z first", {"\x1A\r"}, "--idpUrl="},
      {"two lines keep their inner line end", {"a\r", "b\r", "\x1A\r"}, "--idpUrl=a\r\nb"},
      {"text beyond ASCII", {"caf\xC3\xA9\r", "\x1A\r"}, "--idpUrl=caf\xC3\xA9"},
      {"a character above U+FFFF",
       {"x\xF0\x9F\x98\x80y\r", "\x1A\r"},
       "--idpUrl=x\xF0\x9F\x98\x80y"},
  };
  LauncherBeside setup;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleSession console(setup.launcher, {.stdoutTo = ConsoleOptions::Out::Pipe});
    for (const std::string& piece : c.typed) console.type(piece);
    const std::optional<ExitStatus> status = console.wait(20s);
    ASSERT_TRUE(status) << "still reading";
    EXPECT_EQ(*status, 0) << console.err();
    EXPECT_EQ(console.err(), "");
    const auto report = parseAgentReport(console.out());
    ASSERT_TRUE(report) << console.out();
    EXPECT_EQ(report->args, setup.argsFor(c.option));
  }
}

// The read is not resumed: the launcher's handler ends the process with
// status 2 in every attempt, with no failure line and no agent started. The
// launcher is the console's last process here, so Wine's console host ends
// with it and may add a text of its own to standard error (see
// withoutWineClientErrors).
TEST(StandardInput, CtrlCWhileReadingTheConsoleEndsWithStatus2) {
  constexpr int kAttempts = 6;
  LauncherBeside setup;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ConsoleSession console(setup.launcher, {.stdoutTo = ConsoleOptions::Out::Pipe});
    ASSERT_TRUE(console.waitUntilReady(20s));
    console.type("abc");  // a line begun, not ended
    console.sendCtrlC();
    const std::optional<ExitStatus> status = console.wait(5s);
    ASSERT_TRUE(status) << "still reading after Ctrl+C";
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(withoutWineClientErrors(console.err()), "") << "no failure line";
    EXPECT_EQ(console.out(), "") << "the agent was not started";
  }
}

}  // namespace
}  // namespace e2e
