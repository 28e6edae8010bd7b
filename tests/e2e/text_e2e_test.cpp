// The trim and the text conversions as the agent sees them: the real
// launcher under Wine, input on a pipe, the test agent reporting its argument.
#include <gtest/gtest.h>

#include <string>

#include "wine_harness.h"

namespace {

using namespace e2e;

// Each case pipes its input to the real launcher and checks the one argument the agent receives.
// Surrounding white space is trimmed, including U+00A0 and U+3000, while U+FEFF and U+200B stay,
// and invalid bytes become U+FFFD (EF BF BD).
TEST(TextE2e, TheAgentGetsTheTrimmedInputWithBadBytesReplaced) {
  struct Case {
    const char* what;
    std::string input;
    std::string argument;
  };
  // For example, " a\xE2 " loses its trailing space, and the lone lead byte E2, cut short, becomes
  // EF BF BD: "--idpUrl=a\xEF\xBF\xBD".
  const Case cases[] = {
      {"byte-order mark stays",
       " \xEF\xBB\xBF"
       "abc \r\n",
       "--idpUrl=\xEF\xBB\xBF"
       "abc"},
      {"no-break spaces go",
       "\xC2\xA0"
       "a\xC2\xA0",
       "--idpUrl=a"},
      {"FF becomes U+FFFD", "https://idp\xFF.example\n",
       "--idpUrl=https://idp\xEF\xBF\xBD.example"},
      {"incomplete sequence at the end stays", " a\xE2 ", "--idpUrl=a\xEF\xBF\xBD"},
      {"U+200B stays, U+3000 goes",
       "\xE3\x80\x80\xE2\x80\x8B"
       "a\xE3\x80\x80",
       "--idpUrl=\xE2\x80\x8B"
       "a"},
      {"a surrogate pair", "\xF0\x9F\x98\x80\r\n", "--idpUrl=\xF0\x9F\x98\x80"},
      {"white space alone", " \t\r\n", "--idpUrl="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own layout, with the launcher and the agent side by side.
    Layout layout;
    const auto launcher = layout.addLauncher();
    layout.addAgent();

    const RunResult result = run(launcher, {.input = c.input});

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto report = parseAgentReport(result.out);
    ASSERT_TRUE(report) << result.out;
    // The agent's path, then the option; checking the size first keeps args[1] in range.
    ASSERT_EQ(report->args.size(), 2u);
    EXPECT_EQ(report->args[1], c.argument);
    EXPECT_EQ(report->args[0], layout.windowsPath("vemra-saml.exe"));
  }
}

}  // namespace
