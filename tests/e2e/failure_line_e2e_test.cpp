// The failure line of the real launcher under Wine: its stamp in the zone
// that TZ selects, and its bytes on a redirected standard error and a console.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "../scoped_tz.h"
#include "wine_harness.h"

namespace {

using namespace e2e;

// The local wall-clock reading of a moment in a zone, by the C library, as
// seconds since 1970 of that reading.
std::int64_t localReading(const std::string& zone, std::time_t moment) {
  ScopedTz tz(zone);
  std::tm tm{};
  localtime_r(&moment, &tm);
  return static_cast<std::int64_t>(timegm(&tm));
}

struct Line {
  std::int64_t stamp;  // the header's reading, as seconds since 1970 of that reading
  std::string message;
};

// A whole failure line: header, message, one line feed.
std::optional<Line> parseLine(const std::string& text) {
  static const std::regex kLine(R"((\d{4,})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}) ([^\n]*)\n)");
  std::smatch match;
  if (!std::regex_match(text, match, kLine)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(match[1]) - 1900;
  tm.tm_mon = std::stoi(match[2]) - 1;
  tm.tm_mday = std::stoi(match[3]);
  tm.tm_hour = std::stoi(match[4]);
  tm.tm_min = std::stoi(match[5]);
  tm.tm_sec = std::stoi(match[6]);
  return Line{static_cast<std::int64_t>(timegm(&tm)), match[7]};
}

class FailureLineStampE2e : public ::testing::TestWithParam<const char*> {};

TEST_P(FailureLineStampE2e, IsTheHostsLocalTimeInTheZone) {
  const std::string zone = GetParam();
  Layout layout;
  const auto launcher = layout.addLauncher();
  layout.addAgent();

  const std::time_t before = std::time(nullptr);
  const RunResult result = run(launcher, {.input = "https://idp.example\r\n",
                                          .env = {{"TZ", zone}, {"TEST_AGENT_EXIT", "3"}}});
  const std::time_t after = std::time(nullptr);

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  const std::optional<Line> line = parseLine(result.err);
  ASSERT_TRUE(line) << "not a failure line: " << result.err;
  EXPECT_EQ(line->message, "exit status 3");
  // The line is formed between the two readings of the host's clock.
  EXPECT_GE(line->stamp, localReading(zone, before) - 2);
  EXPECT_LE(line->stamp, localReading(zone, after) + 2);
}

// Europe/Berlin and Australia/Sydney: on any date one of them is in daylight
// time, so every field of the zone information that Windows gives is used
// whenever this runs. Asia/Kolkata has no daylight rule.
INSTANTIATE_TEST_SUITE_P(Zones, FailureLineStampE2e,
                         ::testing::Values("Asia/Kolkata", "Europe/Berlin", "Australia/Sydney"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

// Wine's cmd opens the file for the launcher's standard error: a Windows disk
// file, written by WriteFile.
TEST(FailureLineE2e, RedirectedStandardErrorGetsExactlyTheLineBytes) {
  Layout layout;
  layout.addLauncher();
  layout.addAgent();

  const RunResult result = run("cmd", {.args = {"/c", "launcher.exe 2>err.txt"},
                                       .input = "https://idp.example\r\n",
                                       .env = {{"TEST_AGENT_EXIT", "3"}},
                                       .workingDirectory = layout.dir()});

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  const std::string bytes = readFile(layout.path("err.txt"));
  const std::optional<Line> line = parseLine(bytes);
  ASSERT_TRUE(line) << "not a failure line: " << bytes;
  // The whole file: the header, these bytes and one line feed, no carriage return.
  EXPECT_EQ(line->message, "exit status 3");
}

// A console shows the line as UTF-16 text: here an é of the agent's path,
// which the terminal receives in its own UTF-8. The screen holds what was
// typed (Ctrl+Z as ^Z) and the whole line, nothing else.
TEST(FailureLineE2e, ConsoleShowsCharactersBeyondAscii) {
  Layout layout;
  const auto launcher = layout.addLauncher("dir \xC3\xA9/launcher.exe");

  ConsoleSession console(launcher, {.stderrToTerminal = true});
  console.type("https://idp.example\r\x1a\r");

  ASSERT_EQ(console.wait(30s), 1) << console.screen();
  const std::string typed = "https://idp.example\n^Z\n";
  const std::string screen = consoleText(console.screen());
  ASSERT_TRUE(screen.starts_with(typed)) << console.screen();
  const std::optional<Line> line = parseLine(screen.substr(typed.size()));
  ASSERT_TRUE(line) << "not a failure line: " << console.screen();
  std::string quoted;
  for (const char c : layout.windowsPath("dir \xC3\xA9/vemra-saml.exe")) {
    if (c == '\\') quoted += '\\';
    quoted += c;
  }
  EXPECT_EQ(line->message, "exec: \"" + quoted + "\": file does not exist");
}

}  // namespace
