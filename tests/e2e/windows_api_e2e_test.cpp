// The real seam under Wine: its own tests, member by member, and its copy of
// the zone information, field by field.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "wine_harness.h"

namespace {

using namespace e2e;

// The real seam's own tests (tests/seam/), a Windows GoogleTest program. Its
// suite Console needs a console and runs at a pseudo-terminal; the others run
// with pipes for the standard streams. Each run must have run tests: a filter
// that matched none would pass.
constexpr std::string_view kSeamTests = "windows_api_win32_test.exe";

bool ranTestsAndPassed(const std::string& output) {
  static const std::regex kRan(R"(\[==========\] [1-9][0-9]* tests? from)");
  return std::regex_search(output, kRan) && output.find("[  PASSED  ]") != std::string::npos &&
         output.find("[  FAILED  ]") == std::string::npos;
}

TEST(RealSeam, EachMemberAgainstTheCallItself) {
  Layout layout;
  const RunResult result =
      run(layout.addProgram(kSeamTests),
          {.args = {"--gtest_filter=-Console.*"}, .workingDirectory = layout.dir()});
  ASSERT_FALSE(result.timedOut) << result.out;
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(ranTestsAndPassed(result.out)) << result.out;
}

TEST(RealSeam, ConsoleMembersAtAConsole) {
  Layout layout;
  ConsoleSession console(layout.addProgram(kSeamTests), {.args = {"--gtest_filter=Console.*"},
                                                         .stdoutTo = ConsoleOptions::Out::Pipe,
                                                         .workingDirectory = layout.dir()});
  const std::optional<ExitStatus> status = console.wait(60s);
  ASSERT_TRUE(status) << console.out();
  EXPECT_EQ(*status, 0) << console.out() << console.err();
  EXPECT_TRUE(ranTestsAndPassed(console.out())) << console.out();
}

// Every member of WindowsApi has a test of its own there: a suite named for
// it, or in the suite Console a test whose name begins with its name. The zone
// query's is TimeZoneThroughTheSeam, below.
TEST(RealSeam, EveryMemberHasATestOfItsOwn) {
  const std::string header = readFile(fs::path(LAUNCHER_SOURCE_DIR) / "launcher/windows_api.h");
  std::set<std::string> members;
  static const std::regex kMember(R"(virtual ([^(;~]*)\()");
  for (std::sregex_iterator it(header.begin(), header.end(), kMember), end; it != end; ++it) {
    static const std::regex kLastWord(R"((\w+)\s*$)");
    std::smatch name;
    const std::string declaration = (*it)[1];
    if (std::regex_search(declaration, name, kLastWord)) members.insert(name[1]);
  }
  ASSERT_GT(members.size(), 30u) << header;
  members.erase("GetTimeZoneInformation");

  Layout layout;
  const RunResult listed = run(layout.addProgram(kSeamTests), {.args = {"--gtest_list_tests"}});
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  // "Suite." on a line of its own, then each test indented by two spaces.
  std::string suite;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with(" ") && line.ends_with(".")) {
      suite = line.substr(0, line.size() - 1);
      members.erase(suite);
    } else if (suite == "Console") {
      std::erase_if(members,
                    [&](const std::string& member) { return line.starts_with("  " + member); });
    }
  }
  EXPECT_EQ(members, std::set<std::string>{})
      << "members of WindowsApi with no test in tests/seam/";
}

// Fields by name, for one source ("seam" or "raw") of print_time_zone.exe.
using Fields = std::map<std::string, std::string>;

std::map<std::string, Fields> parseFields(std::string_view text) {
  std::map<std::string, Fields> sources;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    const std::size_t equals = line.find('=');
    if (space == std::string_view::npos || equals == std::string_view::npos) continue;
    sources[std::string(line.substr(0, space))]
           [std::string(line.substr(space + 1, equals - space - 1))] = line.substr(equals + 1);
  }
  return sources;
}

// The result, Bias, StandardName, StandardDate (8), StandardBias,
// DaylightName, DaylightDate (8), DaylightBias.
constexpr std::size_t kFieldCount = 22;

struct ZoneCase {
  const char* tz;
  // A field that this zone must hold as given, so that the case shows what it
  // is there for.
  const char* field;
  const char* value;
};

void PrintTo(const ZoneCase& c, std::ostream* out) { *out << c.tz; }

class TimeZoneThroughTheSeam : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(TimeZoneThroughTheSeam, GivesEveryFieldAsWindowsDoes) {
  const ZoneCase& c = GetParam();
  Layout layout;
  const RunResult result = run(layout.addProgram("print_time_zone.exe"), {.env = {{"TZ", c.tz}}});
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.status, 0) << result.err;

  std::map<std::string, Fields> sources = parseFields(result.out);
  const Fields& raw = sources["raw"];
  const Fields& seam = sources["seam"];
  ASSERT_EQ(raw.size(), kFieldCount) << result.out;
  ASSERT_EQ(seam.size(), kFieldCount) << result.out;
  for (const auto& [name, value] : raw) {
    const auto found = seam.find(name);
    ASSERT_NE(found, seam.end()) << name;
    EXPECT_EQ(found->second, value) << name;
  }
  ASSERT_TRUE(raw.contains(c.field)) << c.field;
  EXPECT_EQ(raw.at(c.field), c.value) << c.field << " of " << c.tz;
}

INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZoneThroughTheSeam,
    ::testing::Values(
        // Daylight time from a Friday: a weekday other than Sunday, which is 0.
        ZoneCase{"Asia/Jerusalem", "DaylightDate.wDayOfWeek", "5"},
        // Southern hemisphere: daylight time from October to April.
        ZoneCase{"Australia/Sydney", "DaylightDate.wMonth", "10"},
        ZoneCase{"Europe/Berlin", "Bias", "-60"},
        // No daylight rule, and an offset of half an hour.
        ZoneCase{"Asia/Kolkata", "Bias", "-330"}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) {
      std::string name = info.param.tz;
      for (char& ch : name) {
        if (ch == '/') ch = '_';
      }
      return name;
    });

}  // namespace
