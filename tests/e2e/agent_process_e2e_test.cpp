// The agent's process under Wine: its standard handles, its current directory,
// its exit code, a refused command line, and batch-file agents that must not
// let the input run commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wine_harness.h"

namespace e2e {
namespace {

const std::string kUrl = "https://idp/sso?a=1&b=2";

TEST(AgentProcessUnderWine, OutputReachesTheFileOfTheLaunchersStandardOutput) {
  SideBySide setup;
  const fs::path output = setup.layout.path("out.txt");
  RunResult result =
      run(setup.launcher, {.input = kUrl, .stdoutKind = Stdout::File, .outputFile = output});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Nothing before, after or between: the agent's one report, byte for byte.
  const std::string written = readFile(output);
  EXPECT_TRUE(written.starts_with("commandLine=")) << written;
  EXPECT_TRUE(written.ends_with("\nend\n")) << written;
  auto report = parseAgentReport(written);
  ASSERT_TRUE(report) << written;
  EXPECT_EQ(report->stdoutType, "disk");
  EXPECT_EQ(report->args[1], "--idpUrl=" + kUrl);
}

// At a console the launcher reads until Ctrl+Z; an agent that had inherited the
// console as its input would wait there for more.
TEST(AgentProcessUnderWine, StandardInputIsAtItsEndAtOnce) {
  SideBySide setup;
  ConsoleSession session(setup.launcher, {.stdoutTo = ConsoleOptions::Out::Pipe,
                                          .workingDirectory = setup.layout.dir()});
  session.type(kUrl + "\r\x1a\r");
  std::optional<ExitStatus> status = session.wait(30s);
  ASSERT_TRUE(status) << session.screen();
  EXPECT_EQ(*status, 0) << session.err();
  auto report = parseAgentReport(session.out());
  ASSERT_TRUE(report) << session.out();
  EXPECT_TRUE(report->stdinAtEnd);
  EXPECT_EQ(report->args[1], "--idpUrl=" + kUrl);
}

TEST(AgentProcessUnderWine, StandardErrorIsDiscarded) {
  SideBySide setup;
  RunResult result =
      run(setup.launcher, {.input = kUrl, .env = {{"TEST_AGENT_STDERR", "agent complains\n"}}});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(parseAgentReport(result.out)) << result.out;
}

TEST(AgentProcessUnderWine, StartsInTheLaunchersCurrentDirectory) {
  SideBySide setup;
  setup.layout.addDirectory("elsewhere");
  RunResult result =
      run(setup.launcher, {.input = kUrl, .workingDirectory = setup.layout.path("elsewhere")});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->currentDirectory, setup.layout.windowsPath("elsewhere"));
  EXPECT_EQ(report->modulePath, setup.layout.windowsPath("vemra-saml.exe"));
}

TEST(AgentProcessUnderWine, StartsWithoutTheLaunchersStandardOutput) {
  SideBySide setup;
  const std::string mark = setup.layout.windowsPath("started");
  RunResult result =
      run(setup.launcher,
          {.input = kUrl, .stdoutKind = Stdout::Closed, .env = {{"TEST_AGENT_MARK", mark}}});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::exists(setup.layout.path("started")));
}

TEST(AgentProcessUnderWine, ExitCodeShowsInTheFailureLine) {
  const struct {
    const char* exitCode;
    const char* message;
  } rows[] = {
      {"1", "exit status 1"},
      {"3", "exit status 3"},
      {"0xC000013A", "exit status 3221225786"},  // read as unsigned, never negative
  };
  SideBySide setup;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exitCode);
    RunResult result =
        run(setup.launcher, {.input = kUrl, .env = {{"TEST_AGENT_EXIT", row.exitCode}}});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(failureMessage(result.err), row.message);
    EXPECT_TRUE(parseAgentReport(result.out)) << result.out;
  }
}

TEST(AgentProcessUnderWine, NulByteInTheInputRunsNoAgent) {
  SideBySide setup;
  const std::string mark = setup.layout.windowsPath("started");
  RunResult result = run(setup.launcher, {.input = std::string("https://idp/\0x", 14),
                                          .env = {{"TEST_AGENT_MARK", mark}}});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(failureMessage(result.err),
            "fork/exec " + setup.layout.windowsPath("vemra-saml.exe") + ": invalid argument");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(setup.layout.path("started")));
}

// A batch-file agent: Windows runs it through cmd.exe.
struct BatchAgent {
  Layout layout;
  fs::path launcher = layout.addLauncher();
  fs::path batch = layout.addFile("vemra-saml.exe.bat", "@echo off\r\necho ARG1=[%1]\r\n");
};

TEST(AgentProcessUnderWine, BatchAgentGetsAnOrdinaryUrlIntact) {
  BatchAgent setup;
  RunResult result = run(setup.launcher, {.input = kUrl});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "ARG1=[\"--idpUrl=" + kUrl + "\"]\r\n");
}

TEST(AgentProcessUnderWine, BatchAgentNeverRunsAnInjectedCommand) {
  BatchAgent setup;
  const std::string mark = setup.layout.windowsPath("injected");
  const std::string inject = "echo x>" + mark;
  const struct {
    std::string input;
    bool refused;  // with "invalid argument", before any process runs
  } rows[] = {
      {"https://idp/?a=1&" + inject, false},
      {"https://idp/?a=1&&" + inject, false},
      {"https://idp/?a=1|" + inject, false},
      {"https://idp/?a=1^&" + inject, false},
      {"https://idp/?a=1)&" + inject + "&(", false},
      {"https://idp/?a=1<x>" + mark, false},
      {"https://idp/?a=1>" + mark, false},
      {"https://idp/?a=100%&" + inject + "&%", false},
      {"https://idp/?a=1\"&" + inject + "&\"", true},
      {"https://idp/?a=\"1\" & " + inject, true},
      {"https://idp/?a=1\r\n" + inject, true},
      {"https://idp/?a=1\n" + inject, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    RunResult result = run(setup.launcher, {.input = row.input});
    ASSERT_FALSE(result.timedOut);
    EXPECT_FALSE(fs::exists(setup.layout.path("injected")));
    fs::remove(setup.layout.path("injected"));
    if (row.refused) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(
          failureMessage(result.err),
          "fork/exec " + setup.layout.windowsPath("vemra-saml.exe.bat") + ": invalid argument");
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      // What this cannot show: Wine's cmd.exe expands % once more inside what
      // it substitutes, where Windows' does not, so no run here can judge the
      // % rule. Only the %-free input is compared; the % rule is carried by
      // the command-line rows of BatchCommandLine.KeepsEveryCharacterAsData
      // in agent_process_test.cpp.
      if (row.input.find('%') == std::string::npos) {
        EXPECT_EQ(result.out, "ARG1=[\"--idpUrl=" + row.input + "\"]\r\n");
      }
    }
  }
}

}  // namespace
}  // namespace e2e
