// Failure texts as the real launcher writes them under Wine. System messages
// are compared with what FormatMessageW gives on the same system, through
// print_system_message.exe, never with wording typed here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wine_harness.h"

namespace {

using namespace e2e;

constexpr std::uint32_t kErrorBadExeFormat = 193;  // ERROR_BAD_EXE_FORMAT

TEST(FailureTextE2e, ProcessCreationShowsTheSystemMessage) {
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addFile("vemra-saml.exe", "not a program\r\n");

  const RunResult result = run(launcher, {.input = "https://idp.example\r\n"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  const std::string message = systemMessage(layout, kErrorBadExeFormat);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(failureMessage(result.err),
            "fork/exec " + layout.windowsPath("vemra-saml.exe") + ": " + message);
}

TEST(FailureTextE2e, LookupQuotesTheAgentPath) {
  // A directory name with a space, an é and a no-break space. Wine maps Unix
  // file names by the locale's character set, UTF-8 in every process that the
  // harness starts.
  Layout layout;
  const auto launcher = layout.addLauncher("dir \xC3\xA9\xC2\xA0x/launcher.exe");

  const RunResult result = run(launcher, {.input = "https://idp.example"});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  std::string expectedPath;
  for (const char c : layout.windowsPath("dir \xC3\xA9\xC2\xA0x/vemra-saml.exe")) {
    if (c == '\\') expectedPath += '\\';
    expectedPath += c;
  }
  const std::size_t nbsp = expectedPath.find("\xC2\xA0");
  ASSERT_NE(nbsp, std::string::npos);
  expectedPath.replace(nbsp, 2, "\\u00a0");
  EXPECT_EQ(failureMessage(result.err), "exec: \"" + expectedPath + "\": file does not exist");
}

TEST(FailureTextE2e, AgentExitCodeShowsUnsigned) {
  const struct {
    const char* agentExit;  // TEST_AGENT_EXIT
    const char* message;
  } cases[] = {
      {"1", "exit status 1"},
      {"0xC000013A", "exit status 3221225786"},
      {"0xFFFFFFFF", "exit status 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agentExit);
    Layout layout(std::string("FailureTextE2e.AgentExitCodeShowsUnsigned-") + c.agentExit);
    const auto launcher = layout.addLauncher();
    layout.addAgent();

    const RunResult result =
        run(launcher, {.input = "https://idp.example", .env = {{"TEST_AGENT_EXIT", c.agentExit}}});

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(failureMessage(result.err), c.message);
  }
}

}  // namespace
