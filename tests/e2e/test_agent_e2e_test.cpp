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
      "stdinAtEnd=yes\nstdoutType=pipe\ncurrentDirectory=Z:\\\\w\n"
      "modulePath=Z:\\\\a b\\\\x.exe\nenv=A=1\nenv==C:=C:\\\\\nend\n");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->commandLine, "\"Z:\\a b\\x.exe\" t\tab");
  EXPECT_EQ(report->args,
            (std::vector<std::string>{"Z:\\a b\\x.exe", "t\tab\r\n\x01\x7f\xc3\xa9"}));
  EXPECT_TRUE(report->stdinAtEnd);
  EXPECT_EQ(report->stdoutType, "pipe");
  EXPECT_EQ(report->currentDirectory, "Z:\\w");
  EXPECT_EQ(report->modulePath, "Z:\\a b\\x.exe");
  EXPECT_EQ(report->environment, (std::vector<std::string>{"A=1", "=C:=C:\\"}));
  EXPECT_EQ(report->env("A"), "1");
  EXPECT_EQ(report->env("=C:"), "C:\\");
  EXPECT_EQ(report->env("B"), std::nullopt);
}

TEST(AgentReport, RefusesIncompleteOrMalformed) {
  const char* const cases[] = {
      "",                                         // nothing
      "commandLine=x\nargc=0\nstdinAtEnd=yes\n",  // no end line
      "commandLine=x\nargc=0\nend",               // end without its line feed
      "commandLine=x\nargc=2\narg0=x\nend\n",     // fewer arguments than argc
      "commandLine=x\\q\nargc=0\nend\n",          // unknown escape
      "commandLine=x\\x4\nargc=0\nend\n",         // short hex escape
      "commandLine=x\nargc=0\nother=1\nend\n",    // unknown key
  };
  for (const char* text : cases) EXPECT_EQ(parseAgentReport(text), std::nullopt) << text;
}

TEST(AgentReport, ToleratesConsoleLineEnds) {
  auto report = parseAgentReport("\x1b[?25lcommandLine=x\r\r\nargc=1\r\r\narg0=x\r\r\nend\r\r\n");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->args, std::vector<std::string>{"x"});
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
  EXPECT_FALSE(report->stdinAtEnd);
  EXPECT_EQ(report->stdoutType, "pipe");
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
    EXPECT_TRUE(report->stdinAtEnd);
  }
}

TEST(TestAgent, StandardStreamKinds) {
  Layout layout;
  auto agent = layout.addAgent();
  auto input = layout.addFile("input.txt", "");
  RunResult toFile = run(agent, {.stdinKind = Stdin::File,
                                 .inputFile = input,
                                 .stdoutKind = Stdout::File,
                                 .outputFile = layout.path("out.txt")});
  EXPECT_EQ(toFile.status, 0);
  auto report = parseAgentReport(readFile(layout.path("out.txt")));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->stdoutType, "disk");
  EXPECT_TRUE(report->stdinAtEnd);

  RunResult closed = run(agent, {.stdinKind = Stdin::Closed,
                                 .stdoutKind = Stdout::Closed,
                                 .env = {{"TEST_AGENT_MARK", layout.windowsPath("mark")}}});
  EXPECT_FALSE(closed.timedOut);
  EXPECT_EQ(closed.status, 0);
  EXPECT_TRUE(std::filesystem::exists(layout.path("mark")));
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
    EXPECT_FALSE(report->stdinAtEnd);
    EXPECT_EQ(report->stdoutType, "pipe");
    EXPECT_EQ(console.err(), "");
  }
  {
    // Its report on the terminal itself comes with CR CR LF line ends.
    ConsoleSession console(agent, {.env = {{"E2E_PROBE", "1"}}});
    console.type("x\r");
    ASSERT_EQ(console.wait(20s), 0);
    auto report = parseAgentReport(console.screen());
    ASSERT_TRUE(report) << console.screen();
    EXPECT_EQ(report->stdoutType, "char");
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
