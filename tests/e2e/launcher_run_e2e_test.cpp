// One run of the real launcher.exe with the test agent beside it: the URL
// that arrives, the statuses, the failure line, and Ctrl+C at a console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine_harness.h"

namespace e2e {
namespace {

const std::string kUrl = "https://idp.example.com/sso?a=1&b=%41";

TEST(LauncherRun, HandsTheTrimmedUrlToTheAgent) {
  SideBySide setup;
  RunResult result =
      run(setup.launcher, {.input = " " + kUrl + " \r\n", .workingDirectory = setup.layout.dir()});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The agent's report is all there is on standard output.
  auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  std::string agentPath = setup.layout.windowsPath("vemra-saml.exe");
  EXPECT_EQ(report->args, (std::vector<std::string>{agentPath, "--idpUrl=" + kUrl}));
  EXPECT_EQ(report->modulePath, agentPath);
  EXPECT_EQ(report->currentDirectory, setup.layout.windowsPath());
  EXPECT_EQ(report->stdoutKind, "pipe");
  EXPECT_EQ(report->stdinRead, "end");
}

TEST(LauncherRun, EmptyOrWhiteSpaceInputGivesTheBareOption) {
  struct Case {
    const char* name;
    Stdin stdinKind;
    std::string input;
  };
  const Case cases[] = {
      {"empty pipe", Stdin::Bytes, ""},
      {"null device", Stdin::DevNull, ""},
      {"spaces", Stdin::Bytes, "   "},
      {"line ends", Stdin::Bytes, "\r\n\r\n"},
      {"ASCII white space", Stdin::Bytes, " \t\n\v\f\r"},
      {"Unicode white space", Stdin::Bytes, "\xc2\x85\xc2\xa0\xe2\x80\x80\xe2\x80\xa8\xe3\x80\x80"},
  };
  SideBySide setup;
  for (const Case& c : cases) {
    RunResult result = run(setup.launcher, {.stdinKind = c.stdinKind, .input = c.input});
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << c.name;
    EXPECT_EQ(report->args,
              (std::vector<std::string>{setup.layout.windowsPath("vemra-saml.exe"), "--idpUrl="}))
        << c.name;
  }
}

TEST(LauncherRun, IgnoresItsOwnArguments) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {"--idpUrl=https://other.example.com/"},
      {"a b", "\"quoted\"", "", "back\\slash\\", "-x", "%PATH%", "\xc3\xbc\xe2\x82\xac"},
      {"<", "|", "&", "^", "*", "?"},
  };
  SideBySide setup;
  for (const auto& args : argumentLists) {
    RunResult result = run(setup.launcher, {.args = args, .input = kUrl});
    EXPECT_EQ(result.status, 0) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
    auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << args[0];
    EXPECT_EQ(report->args, (std::vector<std::string>{setup.layout.windowsPath("vemra-saml.exe"),
                                                      "--idpUrl=" + kUrl}))
        << args[0];
  }
}

// Standard error holds the failure line alone, standard output the agent's
// report alone: the agent's own error text is in neither.
TEST(LauncherRun, AgentFailureBecomesTheFailureLine) {
  struct Case {
    const char* exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"3", "exit status 3"},
      {"1", "exit status 1"},
      {"0x100", "exit status 256"},  // low 8 bits 0: still a failure
      {"0xC000013A", "exit status 3221225786"},
  };
  SideBySide setup;
  for (const Case& c : cases) {
    RunResult result =
        run(setup.launcher, {.input = kUrl,
                             .env = {{"TEST_AGENT_EXIT", c.exitCode},
                                     {"TEST_AGENT_STDERR", "the agent's own standard error\n"}}});
    EXPECT_EQ(result.status, 1) << c.exitCode;
    EXPECT_EQ(failureMessage(result.err), c.message);
    const auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << c.exitCode << ": " << result.out;
    EXPECT_EQ(report->stderrWrite, "ok") << c.exitCode;
  }
}

TEST(LauncherRun, MissingAgentIsALookupFailure) {
  Layout layout;
  auto launcher = layout.addLauncher();
  RunResult result = run(launcher, {.input = kUrl});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  std::string doubled;
  for (char c : layout.windowsPath("vemra-saml.exe")) {
    doubled += c;
    if (c == '\\') doubled += c;
  }
  EXPECT_EQ(failureMessage(result.err), "exec: \"" + doubled + "\": file does not exist");
}

TEST(LauncherRun, UrlTypedAtTheConsole) {
  SideBySide setup;
  ConsoleSession console(setup.launcher, {.stdoutTo = ConsoleOptions::Out::Pipe});
  console.type(" " + kUrl + " \r");
  console.type("\x1a\r");
  ASSERT_EQ(console.wait(20s), 0) << console.err();
  EXPECT_EQ(console.err(), "");
  auto report = parseAgentReport(console.out());
  ASSERT_TRUE(report) << console.out();
  EXPECT_EQ(report->args, (std::vector<std::string>{setup.layout.windowsPath("vemra-saml.exe"),
                                                    "--idpUrl=" + kUrl}));
}

// Ctrl+C reaches every process on the console, the agent too. This agent
// takes the event and sleeps on, so only the launcher's own handler can end
// the launcher: at once, with status 2, without a failure line and without
// waiting for the agent.
TEST(LauncherRun, CtrlCWhileTheAgentRunsEndsTheLauncherAtOnceWithStatus2) {
  constexpr int kAttempts = 3;
  constexpr auto kAgentSleep = 60s;
  SideBySide setup;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const std::string mark = "mark" + std::to_string(attempt);
    ConsoleSession console(setup.launcher,
                           {.stdoutTo = ConsoleOptions::Out::Pipe,
                            .env = {{"TEST_AGENT_SURVIVE_CONSOLE_EVENTS", "1"},
                                    {"TEST_AGENT_SLEEP_MS", std::to_string(kAgentSleep / 1ms)},
                                    {"TEST_AGENT_MARK", setup.layout.windowsPath(mark)}}});
    console.type(kUrl + "\r\x1a\r");
    // The agent makes its mark after its handler is in place.
    ASSERT_TRUE(waitForFile(setup.layout.path(mark), 20s)) << "the agent did not start";
    console.sendCtrlC();
    const std::optional<ExitStatus> status = console.wait(kAgentSleep / 6);
    ASSERT_TRUE(status) << "still running after Ctrl+C: it waited for the agent";
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(console.err(), "") << "no failure line";
    EXPECT_EQ(console.out(), "") << "the agent had not reported yet";
  }
}

}  // namespace
}  // namespace e2e
