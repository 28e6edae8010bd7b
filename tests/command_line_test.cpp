#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "text.h"
#include "windows_command_line_split.h"

namespace launcher {
namespace {

using testing::splitWindowsCommandLine;

constexpr const char* kAgentExe = R"(C:\Tools\vemra-saml.exe)";

// The agent's command line for a trimmed input, and argument 1 as the agent
// splits it.
struct CommandLineCase {
  const char* input;
  const char* commandLine;
  const char* argument1;
};

const CommandLineCase kCommandLineCases[] = {
    {"", R"(C:\Tools\vemra-saml.exe --idpUrl=)", "--idpUrl="},
    {"abc", R"(C:\Tools\vemra-saml.exe --idpUrl=abc)", "--idpUrl=abc"},
    {"a b", R"(C:\Tools\vemra-saml.exe "--idpUrl=a b")", "--idpUrl=a b"},
    {R"(a"b)", R"(C:\Tools\vemra-saml.exe --idpUrl=a\"b)", R"(--idpUrl=a"b)"},
    {R"(a\"b)", R"(C:\Tools\vemra-saml.exe --idpUrl=a\\\"b)", R"(--idpUrl=a\"b)"},
    // A trailing backslash stays single when the argument is not enclosed...
    {R"(a\)", R"(C:\Tools\vemra-saml.exe --idpUrl=a\)", R"(--idpUrl=a\)"},
    // ...and is doubled before the closing quote when it is.
    {R"(a b\)", R"(C:\Tools\vemra-saml.exe "--idpUrl=a b\\")", R"(--idpUrl=a b\)"},
    {R"(a\\"b c)", R"(C:\Tools\vemra-saml.exe "--idpUrl=a\\\\\"b c")", R"(--idpUrl=a\\"b c)"},
    {R"("x")", R"(C:\Tools\vemra-saml.exe --idpUrl=\"x\")", R"(--idpUrl="x")"},
    // A tab encloses like a space and stays inside the quotes.
    {"a\tb", "C:\\Tools\\vemra-saml.exe \"--idpUrl=a\tb\"", "--idpUrl=a\tb"},
    // Line breaks and other controls neither enclose nor split.
    {"a\nb", "C:\\Tools\\vemra-saml.exe --idpUrl=a\nb", "--idpUrl=a\nb"},
    {"a\r\nb", "C:\\Tools\\vemra-saml.exe --idpUrl=a\r\nb", "--idpUrl=a\r\nb"},
    {"a\vb\fc", "C:\\Tools\\vemra-saml.exe --idpUrl=a\vb\fc", "--idpUrl=a\vb\fc"},
    // White space outside ASCII (U+00A0, U+3000) forces no quotes.
    {"a\u00A0b\u3000c", "C:\\Tools\\vemra-saml.exe --idpUrl=a\u00A0b\u3000c",
     "--idpUrl=a\u00A0b\u3000c"},
    // Backslashes not before a quote stay single.
    {R"(a\\b\)", R"(C:\Tools\vemra-saml.exe --idpUrl=a\\b\)", R"(--idpUrl=a\\b\)"},
    {R"(a\\ b)", R"(C:\Tools\vemra-saml.exe "--idpUrl=a\\ b")", R"(--idpUrl=a\\ b)"},
    // A quote inside an enclosed argument, and one right before the closing quote.
    {R"(a "b")", R"(C:\Tools\vemra-saml.exe "--idpUrl=a \"b\"")", R"(--idpUrl=a "b")"},
};

TEST(CommandLine, AgentCommandLines) {
  for (const CommandLineCase& c : kCommandLineCases) {
    SCOPED_TRACE(c.input);
    const std::string idpURL = std::string("--idpUrl=") + c.input;
    const std::string line = buildCommandLine({kAgentExe, idpURL});
    EXPECT_EQ(line, c.commandLine);
    EXPECT_EQ(splitWindowsCommandLine(plainWide(line)),
              (std::vector<std::u16string>{plainWide(kAgentExe), plainWide(c.argument1)}));
  }
}

TEST(CommandLine, AgentPathWithSpaceIsEnclosed) {
  EXPECT_EQ(buildCommandLine({R"(C:\Program Files\Tool\vemra-saml.exe)", "--idpUrl=abc"}),
            R"("C:\Program Files\Tool\vemra-saml.exe" --idpUrl=abc)");
}

TEST(CommandLine, ElementsJoinedBySingleSpaces) {
  EXPECT_EQ(buildCommandLine({}), "");
  EXPECT_EQ(buildCommandLine({"a"}), "a");
  EXPECT_EQ(buildCommandLine({"", ""}), R"("" "")");
  EXPECT_EQ(buildCommandLine({"a", " ", "b"}), R"(a " " b)");
}

TEST(QuoteArgument, Table) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"", R"("")"},         {" ", R"(" ")"},
      {"\t", "\"\t\""},      {R"(\)", R"(\)"},
      {R"(\\)", R"(\\)"},    {R"(")", R"(\")"},
      {R"(\")", R"(\\\")"},  {R"(\\")", R"(\\\\\")"},
      {R"(\ )", R"("\ ")"},  {R"( \\)", R"(" \\\\")"},
      {R"( ")", R"(" \"")"}, {"\xFF\xFE", "\xFF\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoteArgument(c.argument), c.quoted) << "argument: " << c.argument;
  }
}

// The splitter is the judge of the property test below, so it is checked
// against the convention's own worked examples first.
TEST(WindowsCommandLineSplit, ConventionExamples) {
  struct Case {
    const char* line;
    std::vector<const char*> arguments;
  };
  const Case cases[] = {
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p "ab\"c" "\\" d)", {"p", R"(ab"c)", R"(\)", "d"}},
      {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p "a""b" c)", {"p", R"(a"b)", "c"}},
      {"p \t a \t ", {"p", "a"}},
      {R"("C:\a b\p" x)", {R"(C:\a b\p)", "x"}},
      {R"(C:\a\"p x)", {R"(C:\a\"p)", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::u16string> expected;
    for (const char* argument : c.arguments) {
      expected.push_back(plainWide(argument));
    }
    EXPECT_EQ(splitWindowsCommandLine(plainWide(c.line)), expected);
  }
}

// A random argument of up to 24 bytes, with the bytes that quoting cares
// about, line breaks and bytes that are not UTF-8 weighted up. No NUL: the
// terminated wide encoding refuses it before any splitting.
std::string randomArgument(std::mt19937& random) {
  static const std::vector<std::string> kPieces = {"\"",
                                                   "\"",
                                                   "\\",
                                                   "\\",
                                                   "\\\\",
                                                   " ",
                                                   " ",
                                                   "\t",
                                                   "a",
                                                   "Z",
                                                   "=",
                                                   "/",
                                                   ":",
                                                   "\r",
                                                   "\n",
                                                   "\x80",
                                                   "\xC3",
                                                   "\xFF",
                                                   "\xE2\x82",
                                                   "\xED\xA0\x80",
                                                   "\xC3\xA9",
                                                   "\xE3\x80\x80",
                                                   "\xF0\x9F\x98\x80"};
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size());
  std::uniform_int_distribution<int> anyByte(1, 255);
  std::string argument;
  for (std::size_t n = length(random); argument.size() < n;) {
    const std::size_t p = piece(random);
    if (p == kPieces.size()) {
      argument += static_cast<char>(anyByte(random));
    } else {
      argument += kPieces[p];
    }
  }
  return argument;
}

TEST(CommandLine, SplitGivesBackEachArgument) {
  const std::vector<std::string> agentPaths = {
      kAgentExe,
      R"(C:\Program Files\Tool\vemra-saml.exe)",
      "Z:\\tmp\\a\tb\\\xC3\xA9 \\vemra-saml.exe",
  };
  constexpr std::uint32_t kSeed = 20240107;
  std::mt19937 random(kSeed);
  for (int i = 0; i < 20000; ++i) {
    const std::string& agentExe = agentPaths[static_cast<std::size_t>(i) % agentPaths.size()];
    const std::string argument = randomArgument(random);
    const std::string line = buildCommandLine({agentExe, argument});
    ASSERT_EQ(splitWindowsCommandLine(plainWide(line)),
              (std::vector<std::u16string>{plainWide(agentExe), plainWide(argument)}))
        << "seed " << kSeed << ", case " << i << ", argument " << ::testing::PrintToString(argument)
        << ", command line " << ::testing::PrintToString(line);
  }
}

// The wide command line is the terminated wide encoding of the text one, built
// without it.
Result<std::u16string> encodedCommandLine(const std::vector<std::string>& arguments) {
  return terminatedWide(buildCommandLine(arguments));
}

TEST(WideCommandLine, IsTheEncodedCommandLine) {
  std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"", ""},
      {"a", " ", "b"},
      {R"(C:\Program Files\Tool\vemra-saml.exe)", "--idpUrl=abc"},
      // Quoting cuts right after, or right before, bytes of a sequence.
      {kAgentExe, "--idpUrl=\xC3\"\xA9"},
      {kAgentExe, "--idpUrl=\xE2\x82\\\"\xF0\x9F\x98\x80"},
      {kAgentExe, "--idpUrl=\xF0\x9F\x98\x80 \xF0\x9F"},
      {kAgentExe, "--idpUrl=a \xC3\xA9\\"},
      {"\xC3", "\xA9"},  // the joining space stands between the halves
      // More escapes than the room kept for quotes and spaces.
      {kAgentExe, std::string(1000, '"')},
      {kAgentExe, std::string(1000, '\\') + "\" " + std::string(1000, '\\')},
  };
  for (const CommandLineCase& c : kCommandLineCases) {
    lists.push_back({kAgentExe, std::string("--idpUrl=") + c.input});
  }
  for (const std::vector<std::string>& arguments : lists) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Result<std::u16string> wide = wideCommandLine(arguments);
    EXPECT_FALSE(wide.err);
    EXPECT_EQ(wide.value, encodedCommandLine(arguments).value);
  }
}

TEST(WideCommandLine, RandomArgumentsGiveTheEncodedCommandLine) {
  constexpr std::uint32_t kSeed = 20240108;
  std::mt19937 random(kSeed);
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::string> arguments = {kAgentExe};
    for (int count = i % 4; count > 0; --count) arguments.push_back(randomArgument(random));
    const Result<std::u16string> wide = wideCommandLine(arguments);
    ASSERT_FALSE(wide.err);
    ASSERT_EQ(wide.value, encodedCommandLine(arguments).value)
        << "seed " << kSeed << ", case " << i << ", arguments "
        << ::testing::PrintToString(arguments);
  }
}

TEST(WideCommandLine, RefusesANulByteInAnyArgument) {
  using namespace std::string_literals;
  const std::vector<std::string> lists[] = {
      {kAgentExe, "--idpUrl=a\0b"s}, {kAgentExe, "--idpUrl=\0"s}, {kAgentExe, "--idpUrl=a b\0"s},
      {"\0"s, "--idpUrl=abc"},       {kAgentExe, "a", "\0"s},
  };
  for (const std::vector<std::string>& arguments : lists) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const Result<std::u16string> wide = wideCommandLine(arguments);
    EXPECT_TRUE(wide.value.empty());
    ASSERT_TRUE(wide.err);
    testing::FakeWindows fake;
    EXPECT_EQ(wide.err.text(fake), encodedCommandLine(arguments).err.text(fake));
    EXPECT_EQ(wide.err.text(fake), "invalid argument");
  }
}

}  // namespace
}  // namespace launcher
