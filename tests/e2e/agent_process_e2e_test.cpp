// The agent's process under Wine: its standard handles for each kind of
// standard output the launcher can have, its current directory, its exit
// code, a refused command line, and batch-file agents that must not let the
// input run commands.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "wine_harness.h"

namespace e2e {
namespace {

const std::string kUrl = "https://idp/sso?a=1&b=2";

// What the agent writes to its standard error: text that no other output holds.
const std::string kAgentErrorText = "the agent's own standard error\n";

// The launcher's standard output, and what the agent's then is.
enum class Output {
  Pipe,
  File,
  Console,  // the terminal of a ConsoleSession, whose input is the terminal too
  Closed,   // no file descriptor 1 at all
  Absent,   // started by start_without_output.exe: INVALID_HANDLE_VALUE
};

struct OutputCase {
  const char* name;
  Output output;
  const char* stdoutKind;   // what the agent's standard output is
  const char* stdoutWrite;  // how the agent's write of its report there went
};

// As measured under Wine 8.
const OutputCase kOutputCases[] = {
    {"Pipe", Output::Pipe, "pipe", "ok"},
    {"File", Output::File, "disk", "ok"},
    {"Console", Output::Console, "console", "ok"},
    // Without a descriptor 1 Wine gives the launcher a standard output on
    // whatever descriptor 1 is once Wine has started: the launcher's current
    // directory, which Wine holds open there. A disk handle that cannot be
    // written (ERROR_INVALID_HANDLE); the agent holds a duplicate of it.
    {"Closed", Output::Closed, "disk", "failed 6"},
    // Wine hands the launcher NULL here (see start_without_output.cpp), so
    // this reaches the launcher's road for a NULL handle; the one for
    // INVALID_HANDLE_VALUE gives the agent NULL too, and is shown only through
    // the stand-in (AgentProcess.NoStandardOutputGivesTheAgentNone).
    {"Absent", Output::Absent, "none", "failed 6"},
};

void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

class AgentStandardHandles : public ::testing::TestWithParam<OutputCase> {};

// The agent's standard output is the launcher's own: its report arrives
// where the launcher's output goes, byte for byte and alone. Its standard
// input is the null device, at its end at once; its standard error is the
// null device, whose write works and shows nowhere; and it holds no other
// inheritable handle. The report's copy in a file tells all this in every
// case, also where standard output leads nowhere.
TEST_P(AgentStandardHandles, AreTheLaunchersOutputAndTheNullDevice) {
  const OutputCase& row = GetParam();
  SideBySide setup;
  const fs::path copyFile = setup.layout.path("report.txt");
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TEST_AGENT_STDERR", kAgentErrorText}, {"TEST_AGENT_REPORT", windowsPathOf(copyFile)}};
  const fs::path outputFile = setup.layout.path("out.txt");
  std::string written;  // what arrived where the launcher's output goes
  std::string launcherError;
  if (row.output == Output::Console) {
    // A short ASCII environment, so that the screen shows the report as written.
    ConsoleSession console(setup.launcher, {.env = env, .clearEnvironment = true});
    console.type(kUrl + "\r\x1a\r");
    const std::optional<ExitStatus> status = console.wait(30s);
    ASSERT_TRUE(status) << console.screen();
    EXPECT_EQ(*status, 0);
    // The console shows what was typed (Ctrl+Z as ^Z), then the report.
    const std::string typed = kUrl + "\n^Z\n";
    const std::string screen = consoleText(console.screen());
    ASSERT_TRUE(screen.starts_with(typed)) << console.screen();
    written = screen.substr(typed.size());
    launcherError = console.err();
  } else {
    RunOptions options{.input = kUrl, .env = env};
    fs::path program = setup.launcher;
    if (row.output == Output::File) {
      options.stdoutKind = Stdout::File;
      options.outputFile = outputFile;
    } else if (row.output == Output::Closed) {
      options.stdoutKind = Stdout::Closed;
    } else if (row.output == Output::Absent) {
      program = setup.layout.addProgram("start_without_output.exe");
      options.args = {windowsPathOf(setup.launcher)};
    }
    const RunResult result = run(program, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    written = row.output == Output::File ? readFile(outputFile) : result.out;
    launcherError = result.err;
  }
  EXPECT_EQ(launcherError, "");

  const std::string copy = readFile(copyFile);
  const auto report = parseAgentReport(copy);
  ASSERT_TRUE(report) << copy;
  EXPECT_EQ(report->stdinKind, "null");
  EXPECT_EQ(report->stdinRead, "end");
  EXPECT_EQ(report->stdoutKind, row.stdoutKind);
  EXPECT_EQ(report->stdoutWrite, row.stdoutWrite);
  EXPECT_EQ(report->stderrKind, "null");
  EXPECT_EQ(report->stderrWrite, "ok");
  EXPECT_EQ(report->inherited, std::vector<std::string>{});
  EXPECT_EQ(report->args, (std::vector<std::string>{setup.agentExe, "--idpUrl=" + kUrl}));
  if (std::string(row.stdoutWrite) == "ok") {
    EXPECT_EQ(written, withoutStdoutWrite(copy));
  } else {
    EXPECT_EQ(written, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, AgentStandardHandles, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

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
  EXPECT_EQ(report->stdinKind, "null");
  EXPECT_EQ(report->stdinRead, "end");
  EXPECT_EQ(report->args[1], "--idpUrl=" + kUrl);
}

// The agent's error text reaches neither the launcher's standard output nor
// its standard error, be that a pipe or the console.
TEST(AgentProcessUnderWine, StandardErrorIsDiscarded) {
  SideBySide setup;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TEST_AGENT_STDERR", kAgentErrorText}};
  {
    SCOPED_TRACE("standard error on a pipe");
    const RunResult result = run(setup.launcher, {.input = kUrl, .env = env});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << result.out;
    EXPECT_EQ(report->stderrKind, "null");
    EXPECT_EQ(report->stderrWrite, "ok");
  }
  {
    SCOPED_TRACE("standard error on the console");
    ConsoleSession console(
        setup.launcher,
        {.stdoutTo = ConsoleOptions::Out::Pipe, .stderrToTerminal = true, .env = env});
    console.type(kUrl + "\r\x1a\r");
    const std::optional<ExitStatus> status = console.wait(30s);
    ASSERT_TRUE(status) << console.screen();
    EXPECT_EQ(*status, 0);
    // Only what was typed shows, Ctrl+Z as ^Z.
    EXPECT_EQ(consoleText(console.screen()), kUrl + "\n^Z\n");
    const auto report = parseAgentReport(console.out());
    ASSERT_TRUE(report) << console.out();
    EXPECT_EQ(report->stderrKind, "null");
    EXPECT_EQ(report->stderrWrite, "ok");
  }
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
