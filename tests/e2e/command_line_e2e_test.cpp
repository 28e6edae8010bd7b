// The agent's command line and environment as Windows hands them to the agent:
// the launcher's quoting, split by CommandLineToArgvW in the agent, and the
// launcher's environment with duplicate names merged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wine_harness.h"

namespace e2e {
namespace {

// Runs the launcher once for each input, several at a time; results in input order.
std::vector<RunResult> runEach(const fs::path& launcher, const std::vector<std::string>& inputs) {
  constexpr unsigned kParallel = 8;
  std::vector<RunResult> results(inputs.size());
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kParallel; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < inputs.size();) {
        results[i] = run(launcher, {.input = inputs[i]});
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  return results;
}

TEST(AgentCommandLine, ExactLinesAndArguments) {
  struct Case {
    std::string_view input;
    std::string_view quotedArgument;  // the agent's command line after agentExe and a space
    std::string_view argument;        // as CommandLineToArgvW gives it back
  };
  const Case cases[] = {
      {"", "--idpUrl=", "--idpUrl="},
      {"abc", "--idpUrl=abc", "--idpUrl=abc"},
      {"a b", R"("--idpUrl=a b")", "--idpUrl=a b"},
      {R"(a"b)", R"(--idpUrl=a\"b)", R"(--idpUrl=a"b)"},
      {R"(a\"b)", R"(--idpUrl=a\\\"b)", R"(--idpUrl=a\"b)"},
      {R"(a\)", R"(--idpUrl=a\)", R"(--idpUrl=a\)"},
      {R"(a b\)", R"("--idpUrl=a b\\")", R"(--idpUrl=a b\)"},
      {R"(a\\"b c)", R"("--idpUrl=a\\\\\"b c")", R"(--idpUrl=a\\"b c)"},
      {R"("x")", R"(--idpUrl=\"x\")", R"(--idpUrl="x")"},
      {"a\tb", "\"--idpUrl=a\tb\"", "--idpUrl=a\tb"},
      {"a\nb\rc", "--idpUrl=a\nb\rc", "--idpUrl=a\nb\rc"},
      // The invalid byte reaches the agent as U+FFFD, on its command line too.
      {"a\xFF", "--idpUrl=a\xEF\xBF\xBD", "--idpUrl=a\xEF\xBF\xBD"},
  };
  SideBySide setup;
  std::vector<std::string> inputs;
  for (const Case& c : cases) {
    inputs.emplace_back(c.input);
  }
  const std::vector<RunResult> results = runEach(setup.launcher, inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(inputs[i]));
    ASSERT_FALSE(results[i].timedOut);
    EXPECT_EQ(results[i].status, 0);
    EXPECT_EQ(results[i].err, "");
    const auto report = parseAgentReport(results[i].out);
    ASSERT_TRUE(report) << results[i].out;
    EXPECT_EQ(report->commandLine, setup.agentExe + " " + std::string(cases[i].quotedArgument));
    EXPECT_EQ(report->args,
              (std::vector<std::string>{setup.agentExe, std::string(cases[i].argument)}));
  }
}

// A piece of random input, the UTF-8 in which the agent receives it, and its
// weight in the draw. Invalid bytes are chosen so that no neighbour can make
// them valid: each gives U+FFFD on its own, whatever comes next to it.
struct Piece {
  std::string_view bytes;
  std::string_view received;
  double weight;
  bool whiteSpace = false;  // the launcher trims it at either end
};

const Piece kPieces[] = {
    {"\"", "\"", 6},
    {"\\", "\\", 6},
    {"\\\\", "\\\\", 2},
    {" ", " ", 4, true},
    {"\t", "\t", 2, true},
    {"\r\n", "\r\n", 1, true},
    {"\xC2\xA0", "\xC2\xA0", 1, true},
    {"\xE3\x80\x80", "\xE3\x80\x80", 1, true},
    {"a", "a", 3},
    {"Z", "Z", 1},
    {"=", "=", 1},
    {"%", "%", 1},
    {"&^|<>", "&^|<>", 1},
    {"\x01\x7F", "\x01\x7F", 1},
    {"\xC3\xA9", "\xC3\xA9", 1},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 1},
    {"\xFF", "\xEF\xBF\xBD", 2},
    {"\x80", "\xEF\xBF\xBD", 1},
    {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 1},
    {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 1},
};

struct RandomInput {
  std::string input;     // written to the launcher: trimming leaves it unchanged
  std::string received;  // what argument 1 holds after "--idpUrl="
};

RandomInput randomInput(std::mt19937& random) {
  std::vector<double> weights;
  for (const Piece& piece : kPieces) {
    weights.push_back(piece.weight);
  }
  std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
  std::uniform_int_distribution<int> length(0, 16);
  RandomInput result;
  const int n = length(random);
  for (int i = 0; i < n; ++i) {
    std::size_t p = draw(random);
    while ((i == 0 || i == n - 1) && kPieces[p].whiteSpace) {
      p = draw(random);
    }
    result.input += kPieces[p].bytes;
    result.received += kPieces[p].received;
  }
  return result;
}

TEST(AgentCommandLine, RandomInputsArriveAsExactlyTwoArguments) {
  constexpr std::uint32_t kSeed = 1107;
  constexpr int kRuns = 300;
  std::mt19937 random(kSeed);
  std::vector<RandomInput> cases;
  std::vector<std::string> inputs;
  for (int i = 0; i < kRuns; ++i) {
    cases.push_back(randomInput(random));
    inputs.push_back(cases.back().input);
  }
  SideBySide setup;
  const std::vector<RunResult> results = runEach(setup.launcher, inputs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", case " + std::to_string(i) + ", input " +
                 ::testing::PrintToString(cases[i].input));
    ASSERT_FALSE(results[i].timedOut);
    EXPECT_EQ(results[i].status, 0);
    EXPECT_EQ(results[i].err, "");
    const auto report = parseAgentReport(results[i].out);
    ASSERT_TRUE(report) << results[i].out;
    EXPECT_EQ(report->args,
              (std::vector<std::string>{setup.agentExe, "--idpUrl=" + cases[i].received}))
        << "command line " << ::testing::PrintToString(report->commandLine);
  }
}

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The merge by its rule, for an environment whose names are all ASCII: the
// last text of a name at the place of its first, entries without "=" kept.
std::vector<std::string> merged(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    bool replaced = false;
    if (entry.find('=') != std::string::npos) {
      for (std::string& earlier : out) {
        if (earlier.find('=') != std::string::npos &&
            asciiLower(nameOf(earlier)) == asciiLower(nameOf(entry))) {
          earlier = entry;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(entry);
  }
  return out;
}

// Wine moves its own WINE... entries, SystemDrive and SystemRoot in a block
// that a process hands to a child: those are compared as a set, the rest in order.
bool movedByWine(std::string_view entry) {
  const std::string name = asciiLower(nameOf(entry));
  return name.starts_with("wine") || name == "systemdrive" || name == "systemroot";
}

void expectSameEnvironment(const std::vector<std::string>& actual,
                           const std::vector<std::string>& expected) {
  std::vector<std::string> actualInOrder, expectedInOrder, actualMoved, expectedMoved;
  for (const std::string& entry : actual) {
    (movedByWine(entry) ? actualMoved : actualInOrder).push_back(entry);
  }
  for (const std::string& entry : expected) {
    (movedByWine(entry) ? expectedMoved : expectedInOrder).push_back(entry);
  }
  std::sort(actualMoved.begin(), actualMoved.end());
  std::sort(expectedMoved.begin(), expectedMoved.end());
  EXPECT_EQ(actualInOrder, expectedInOrder);
  EXPECT_EQ(actualMoved, expectedMoved);
}

TEST(AgentEnvironment, IsTheLaunchersWithDuplicateNamesMerged) {
  SideBySide setup;
  // Unix names differ in case, so each pair reaches the Windows block twice.
  const RunOptions options = {.input = "x",
                              .env = {{"FOO_CASE", "1"},
                                      {"Launcher_Test", "first"},
                                      {"foo_case", "2"},
                                      {"LAUNCHER_TEST", "second"}}};
  // The test agent started as the launcher is shows the environment that
  // Wine gives the launcher.
  const RunResult direct = run(setup.agent, options);
  const RunResult launched = run(setup.launcher, options);
  ASSERT_EQ(launched.status, 0) << launched.err;
  const auto own = parseAgentReport(direct.out);
  const auto agent = parseAgentReport(launched.out);
  ASSERT_TRUE(own) << direct.out;
  ASSERT_TRUE(agent) << launched.out;

  for (const std::string& entry : own->environment) {
    for (const char c : nameOf(entry)) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the rule above is for ASCII names";
    }
  }
  ASSERT_EQ(own->env("FOO_CASE"), "1");
  ASSERT_EQ(own->env("foo_case"), "2");
  expectSameEnvironment(agent->environment, merged(own->environment));
  EXPECT_EQ(agent->env("FOO_CASE"), std::nullopt);
  EXPECT_EQ(agent->env("foo_case"), "2");
  EXPECT_EQ(agent->env("Launcher_Test"), std::nullopt);
  EXPECT_EQ(agent->env("LAUNCHER_TEST"), "second");
}

// Entries that only a Windows parent can give: several "=" entries, and
// names without "=" at all.
TEST(AgentEnvironment, HiddenEntriesCountAsOneName) {
  SideBySide setup;
  setup.layout.addProgram("start_with_environment.exe");
  const RunResult result =
      run(setup.layout.path("start_with_environment.exe"),
          {.args = {"=C:=C:\\a", "A", "Path=a", "=D:=D:\\b", "A", "TEMP=t", "PATH=b", "X=1", "--",
                    setup.layout.windowsPath("launcher.exe")},
           .input = "x"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto report = parseAgentReport(result.out);
  ASSERT_TRUE(report) << result.out;
  std::vector<std::string> ours;
  for (const std::string& entry : report->environment) {
    if (!movedByWine(entry)) ours.push_back(entry);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"=D:=D:\\b", "A", "PATH=b", "A", "TEMP=t", "X=1"}));
}

}  // namespace
}  // namespace e2e
