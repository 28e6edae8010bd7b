// The test agent and the harness themselves: what later tests rely on.
#include <gtest/gtest.h>
#include <signal.h>

#include "wine_harness.h"

namespace e2e {
namespace {

TEST(AgentReport, ParsesAndUnescapes) {
  auto report = parseAgentReport(
      "commandLine=\"Z:\\\\a b\\\\x.exe\" t\\tab\n"
      "argc=2\narg0=Z:\\\\a b\\\\x.exe\narg1=t\\tab\\r\\n\\x01\\x7f\xc3\xa9\n"
      "stdin=null\nstdinRead=end\nstdout=pipe\nstderr=disk\nstderrWrite=failed 6\n"
      "inherited=0x8 pipe\ninherited=0x1c null\ncurrentDirectory=Z:\\\\w\n"
      "modulePath=Z:\\\\a b\\\\x.exe\nenv=A=1\nenv==C:=C:\\\\\nstdoutWrite=ok\nend\n");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->commandLine, "\"Z:\\a b\\x.exe\" t\tab");
  EXPECT_EQ(report->args,
            (std::vector<std::string>{"Z:\\a b\\x.exe", "t\tab\r\n\x01\x7f\xc3\xa9"}));
  EXPECT_EQ(report->stdinKind, "null");
  EXPECT_EQ(report->stdinRead, "end");
  EXPECT_EQ(report->stdoutKind, "pipe");
  EXPECT_EQ(report->stderrKind, "disk");
  EXPECT_EQ(report->stderrWrite, "failed 6");
  EXPECT_EQ(report->inherited, (std::vector<std::string>{"0x8 pipe", "0x1c null"}));
  EXPECT_EQ(report->stdoutWrite, "ok");
  EXPECT_EQ(report->currentDirectory, "Z:\\w");
  EXPECT_EQ(report->modulePath, "Z:\\a b\\x.exe");
  EXPECT_EQ(report->environment, (std::vector<std::string>{"A=1", "=C:=C:\\"}));
  EXPECT_EQ(report->env("A"), "1");
  EXPECT_EQ(report->env("=C:"), "C:\\");
  EXPECT_EQ(report->env("B"), std::nullopt);
}

TEST(AgentReport, RefusesAnythingButOneWholeReport) {
  const char* const cases[] = {
      "",                                       // nothing
      "commandLine=x\nargc=0\nstdin=null\n",    // no end line
      "commandLine=x\nargc=0\nend",             // end without its line feed
      "commandLine=x\nargc=2\narg0=x\nend\n",   // fewer arguments than argc
      "commandLine=x\\q\nargc=0\nend\n",        // unknown escape
      "commandLine=x\\x4\nargc=0\nend\n",       // short hex escape
      "commandLine=x\nargc=0\nother=1\nend\n",  // unknown key
      "noise\ncommandLine=x\nargc=0\nend\n",    // text before it
      "commandLine=x\nargc=0\nend\nnoise\n",    // text after it
      "commandLine=x\nargc=0\nend\nend\n",      // a second end
      "commandLine=x\r\nargc=0\r\nend\r\n",     // CR LF line ends
      "\x1b[?25lcommandLine=x\nargc=0\nend\n",  // an escape before it
  };
  for (const char* text : cases) EXPECT_EQ(parseAgentReport(text), std::nullopt) << text;
}

TEST(ConsoleText, DropsOnlyTheCursorEscapesAndTheTerminalsCarriageReturns) {
  const struct {
    const char* screen;
    const char* text;
  } rows[] = {
      {"\x1b[?25lx\r\r\n\x1b[?25h\x1b[?25l^Z\r\r\n\x1b[?25h", "x\n^Z\n"},
      {"a\r\nb\rc\r\r\r\n", "a\r\nb\rc\r\n"},           // other CRs stay
      {"\x1b[?25la\x1b[K\x1b[?25", "a\x1b[K\x1b[?25"},  // other escapes stay
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(consoleText(row.screen), row.text) << ::testing::PrintToString(row.screen);
  }
}

TEST(AgentReport, CopyWithoutItsStdoutWriteIsTheReportAsWritten) {
  EXPECT_EQ(withoutStdoutWrite("commandLine=x\nargc=0\nenv=stdoutWrite=a\nstdoutWrite=failed "
                               "6\nend\n"),
            "commandLine=x\nargc=0\nenv=stdoutWrite=a\nend\n");
  EXPECT_EQ(withoutStdoutWrite("commandLine=x\nargc=0\nend\n"), "commandLine=x\nargc=0\nend\n");
}

TEST(TestAgent, ReportsWhatItReceived) {
  Layout layout;
  auto agent = layout.addAgent();
  RunResult result = run(agent, {.args = {"a b", "c\"d", ""},
                                 .input = "x",
                                 .env = {{"E2E_PROBE", "one\ttwo\xc3\xa9"}},
                                 .workingDirectory = layout.dir()});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  EXPECT_EQ(report->args,
            (std::vector<std::string>{layout.windowsPath("vemra-saml.exe"), "a b", "c\"d", ""}));
  EXPECT_EQ(report->stdinKind, "pipe");
  EXPECT_EQ(report->stdinRead, "byte");
  EXPECT_EQ(report->stdoutKind, "pipe");
  EXPECT_EQ(report->stderrKind, "pipe");
  EXPECT_EQ(report->stderrWrite, "not asked");
  EXPECT_EQ(report->stdoutWrite, "");  // only in the copy of TEST_AGENT_REPORT
  // Wine's own standard handles 8, 0xC and 0x10 are inheritable, and the
  // agent's own: not listed. Nothing else that Wine opens is inheritable.
  EXPECT_EQ(report->inherited, std::vector<std::string>{});
  EXPECT_EQ(report->currentDirectory, layout.windowsPath());
  EXPECT_EQ(report->modulePath, layout.windowsPath("vemra-saml.exe"));
  EXPECT_EQ(report->env("E2E_PROBE"), "one\ttwo\xc3\xa9");
}

TEST(TestAgent, ExitCodeStderrAndMark) {
  Layout layout;
  auto agent = layout.addAgent();
  struct Case {
    const char* exit;
    int status;
  };
  const Case cases[] = {{"3", 3}, {"0x10", 16}, {"010", 10}, {"0x1FF", 0xFF}};
  for (const Case& c : cases) {
    std::filesystem::remove(layout.path("mark"));
    RunResult result = run(agent, {.stdinKind = Stdin::DevNull,
                                   .env = {{"TEST_AGENT_EXIT", c.exit},
                                           {"TEST_AGENT_STDERR", "oops\n"},
                                           {"TEST_AGENT_MARK", layout.windowsPath("mark")}}});
    EXPECT_EQ(result.status, c.status) << c.exit;
    EXPECT_EQ(result.err, "oops\n") << c.exit;
    EXPECT_TRUE(std::filesystem::exists(layout.path("mark"))) << c.exit;
    auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << c.exit;
    EXPECT_EQ(report->stderrWrite, "ok") << c.exit;
  }
}

// What the agent reports of its standard input and output as Wine gives them
// to a program started from Unix, read from the copy of its report.
TEST(TestAgent, StandardStreamKinds) {
  struct Case {
    const char* name;
    Stdin stdinKind;
    const char* inputFile;  // Stdin::File, in the layout unless absolute
    Stdout stdoutKind;
    bool withoutOutput;  // started by start_without_output.exe
    const char* input;   // what it is and how its one-byte read goes
    const char* read;
    const char* output;  // what it is and how the report's write goes
    const char* write;
  };
  const Case cases[] = {
      {"pipes", Stdin::Bytes, "", Stdout::Pipe, false, "pipe", "byte", "pipe", "ok"},
      {"files", Stdin::File, "in.txt", Stdout::File, false, "disk", "end", "disk", "ok"},
      {"/dev/null", Stdin::DevNull, "", Stdout::Pipe, false, "null", "end", "pipe", "ok"},
      // Wine gives other Unix character devices the null device's type too:
      // only the read tells them apart.
      {"/dev/zero", Stdin::File, "/dev/zero", Stdout::Pipe, false, "null", "byte", "pipe", "ok"},
      // Wine's handle on whatever descriptor 0 or 1 then is: the current
      // directory, which cannot be read (ERROR_INVALID_FUNCTION) nor written.
      {"no descriptor 0", Stdin::Closed, "", Stdout::Pipe, false, "disk", "failed 1", "pipe", "ok"},
      {"no descriptor 1", Stdin::Bytes, "", Stdout::Closed, false, "pipe", "byte", "disk",
       "failed 6"},
      // Wine turns INVALID_HANDLE_VALUE into NULL.
      {"INVALID_HANDLE_VALUE", Stdin::Bytes, "", Stdout::Pipe, true, "pipe", "byte", "none",
       "failed 6"},
  };
  Layout layout;
  auto agent = layout.addAgent();
  auto parent = layout.addProgram("start_without_output.exe");
  layout.addFile("in.txt", "");
  const fs::path copyFile = layout.path("report.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(copyFile);
    RunOptions options{.stdinKind = c.stdinKind,
                       .input = "x",
                       .inputFile = layout.path(c.inputFile),
                       .stdoutKind = c.stdoutKind,
                       .outputFile = layout.path("out.txt"),
                       .env = {{"TEST_AGENT_REPORT", windowsPathOf(copyFile)}},
                       .workingDirectory = layout.dir()};
    if (c.withoutOutput) options.args = {windowsPathOf(agent)};
    const RunResult result = run(c.withoutOutput ? parent : agent, options);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    const auto report = parseAgentReport(readFile(copyFile));
    ASSERT_TRUE(report) << readFile(copyFile);
    EXPECT_EQ(report->stdinKind, c.input);
    EXPECT_EQ(report->stdinRead, c.read);
    EXPECT_EQ(report->stdoutKind, c.output);
    EXPECT_EQ(report->stdoutWrite, c.write);
    EXPECT_EQ(report->stderrKind, "pipe");
    EXPECT_EQ(report->inherited, std::vector<std::string>{});
  }
}

TEST(Harness, TimeoutKillsTheGroup) {
  Layout layout;
  auto agent = layout.addAgent();
  RunResult result = run(agent, {.env = {{"TEST_AGENT_SLEEP_MS", "20000"}}, .timeout = 1s});
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.status.signal, SIGKILL);  // kept, for the failure messages
}

TEST(Harness, DropsOnlyWineClientErrorsFromStandardError) {
  const struct {
    const char* err;
    const char* left;
  } rows[] = {
      {"wine client error:5d0: ", ""},  // cut short, as it mostly comes
      {"wine client error:164: sendmsg: Socket operation on non-socket\n", ""},
      {"2026/12/16 09:05:02 exit status 3\nwine client error:1d8: ",
       "2026/12/16 09:05:02 exit status 3\n"},
      {"wine client error:23c: 2026/12/16 09:05:02 exit status 3\n",
       "2026/12/16 09:05:02 exit status 3\n"},
      {"", ""},
      {"wine client error: no thread\n", "wine client error: no thread\n"},
      {"exit status 3", "exit status 3"},
  };
  for (const auto& row : rows) EXPECT_EQ(withoutWineClientErrors(row.err), row.left) << row.err;
}

TEST(Harness, BigInputAndOutputDoNotDeadlock) {
  Layout layout;
  auto agent = layout.addAgent();
  // The agent reads one byte only; the rest of the input must not block the run.
  RunResult result = run(
      agent, {.input = std::string(1 << 20, 'i'), .env = {{"E2E_BIG", std::string(30000, 'o')}}});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->env("E2E_BIG"), std::string(30000, 'o'));
}

TEST(ConsoleSession, TypedInputAndCtrlC) {
  Layout layout;
  auto agent = layout.addAgent();
  {
    // The agent's one-byte read waits for a typed line.
    ConsoleSession console(agent, {.stdoutTo = ConsoleOptions::Out::Pipe});
    EXPECT_FALSE(console.wait(500ms));
    console.type("x\r");
    ASSERT_EQ(console.wait(20s), 0);
    auto report = parseAgentReport(console.out());
    ASSERT_TRUE(report) << console.out();
    EXPECT_EQ(report->stdinKind, "console");
    EXPECT_EQ(report->stdinRead, "byte");
    EXPECT_EQ(report->stdoutKind, "pipe");
    EXPECT_EQ(console.err(), "");
  }
  {
    // On the terminal itself: the typed line, then the report as written.
    const fs::path copyFile = layout.path("report.txt");
    ConsoleSession console(
        agent, {.env = {{"E2E_PROBE", "1"}, {"TEST_AGENT_REPORT", windowsPathOf(copyFile)}},
                .clearEnvironment = true});
    console.type("x\r");
    ASSERT_EQ(console.wait(20s), 0);
    const std::string copy = readFile(copyFile);
    EXPECT_EQ(consoleText(console.screen()), "x\n" + withoutStdoutWrite(copy));
    auto report = parseAgentReport(copy);
    ASSERT_TRUE(report) << copy;
    EXPECT_EQ(report->stdoutKind, "console");
    EXPECT_EQ(report->stdoutWrite, "ok");
    EXPECT_EQ(report->env("E2E_PROBE"), "1");
  }
  {
    // Ctrl+C ends the sleeping agent (through the default handler).
    ConsoleSession console(agent, {.env = {{"TEST_AGENT_SLEEP_MS", "20000"},
                                           {"TEST_AGENT_MARK", layout.windowsPath("mark")}}});
    ASSERT_TRUE(waitForFile(layout.path("mark"), 20s));
    console.sendCtrlC();
    EXPECT_TRUE(console.wait(5s));
  }
}

}  // namespace
}  // namespace e2e
