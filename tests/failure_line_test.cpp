/*
 * Tests writeFailureLine, which puts a local-time stamp before a failure's text and writes the
 * result as one line to standard error. A StandardStream pairs a handle with its kind: a stream
 * gets the UTF-8 bytes in a single WriteFile call that is never retried, a console gets UTF-16
 * through WriteConsoleW, asked again for whatever a short call left, and an absent one gets
 * nothing. The text is formed first, then the clock and the time zone are each read once, then the
 * write is made. The fixture sets the fake clock to kMoment, so the expected header is known in
 * advance.
 */
#include "failure_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_windows.h"
#include "text.h"

namespace launcher {
namespace {

using testing::FakeWindows;

// 2021-11-28 17:04:09 UTC, and the header it gives in UTC.
constexpr std::uint64_t kMoment = 132825926490000000ULL;
// Stamp form is year/month/day hour:minute:second followed by one space, before the failure text.
constexpr const char* kHeader = "2021/11/28 17:04:09 ";

// Fixture holding one FakeWindows whose clock reads kMoment; the helpers build the two writable
// kinds of standard error over the same handle.
class FailureLineTest : public ::testing::Test {
 protected:
  FailureLineTest() { fake.fileTime = kMoment; }

  StandardStream stream() const { return {fake.stdError, StreamKind::stream}; }
  StandardStream console() const { return {fake.stdError, StreamKind::console}; }

  // Position of the first recorded call with this name, or calls.size() when there is none, so
  // EXPECT_LT between two positions checks their order.
  std::size_t indexOf(const std::string& name) const {
    return static_cast<std::size_t>(std::find(fake.calls.begin(), fake.calls.end(), name) -
                                    fake.calls.begin());
  }

  FakeWindows fake;
};

TEST_F(FailureLineTest, StreamGetsTheLineInOneWrite) {
  // Exit failure 3 reads exit status 3, and header, text and line feed reach the stream in one
  // WriteFile call.
  writeFailureLine(fake, stream(), Failure::exitFailure(3));
  EXPECT_EQ(fake.writtenBytes[fake.stdError], "2021/11/28 17:04:09 exit status 3\n");
  EXPECT_EQ(fake.count("WriteFile"), 1u);
  EXPECT_EQ(fake.count("WriteConsoleW"), 0u);
  EXPECT_FALSE(fake.exitCode) << "the caller ends the process";
}

TEST_F(FailureLineTest, MessageIsWrittenByteForByteWithOneLineFeed) {
  // A stream gets the message bytes unchanged, with a line feed added only when the text does not
  // already end in one; a trailing carriage return alone still gets its line feed.
  struct {
    const char* what;
    std::string message;
    std::string after;  // what follows the header
  } const cases[] = {
      {"plain", "exit status 3", "exit status 3\n"},
      {"ends with a line feed", "done\n", "done\n"},
      {"ends with a carriage return", "done\r", "done\r\n"},
      {"ends with both", "done\r\n", "done\r\n"},
      {"empty", "", "\n"},
      {"line breaks inside", "one\ntwo\r\nthree", "one\ntwo\r\nthree\n"},
      {"invalid UTF-8 and NUL unchanged", std::string("a\xFF\0b\xE2\x82", 6),
       std::string("a\xFF\0b\xE2\x82\n", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake for each case, so writtenBytes and the call counts start empty.
    FakeWindows fake;
    fake.fileTime = kMoment;
    writeFailureLine(fake, {fake.stdError, StreamKind::stream}, Failure::fixedText(c.message));
    EXPECT_EQ(fake.writtenBytes[fake.stdError], kHeader + c.after);
    EXPECT_EQ(fake.count("WriteFile"), 1u);
  }
}

TEST_F(FailureLineTest, StampIsInTheZoneReportedNow) {
  struct {
    const char* what;
    win::TIME_ZONE_INFORMATION info;
    const char* line;
  } cases[] = {
      {"India", {}, "2021/11/28 22:34:09 x\n"},
      {"Central Europe in November", {}, "2021/11/28 18:04:09 x\n"},
  };
  // India: Bias -330 minutes puts local time 5 h 30 min ahead of UTC, so 17:04:09 becomes
  // 22:34:09.
  cases[0].info.Bias = -330;
  cases[1].info.Bias = -60;
  // Central Europe: Bias -60 with a further -60 in daylight time, which runs from the March date
  // to the October date; 28 November falls in standard time, so only one hour is added and
  // 17:04:09 becomes 18:04:09.
  cases[1].info.DaylightBias = -60;
  cases[1].info.StandardDate.wMonth = 10;
  cases[1].info.StandardDate.wDay = 5;
  cases[1].info.StandardDate.wHour = 3;
  cases[1].info.DaylightDate.wMonth = 3;
  cases[1].info.DaylightDate.wDay = 5;
  cases[1].info.DaylightDate.wHour = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindows fake;
    // FILETIME counts 100-ns ticks, so 9,999,999 ticks is just under one second and the stamp
    // still shows :09.
    fake.fileTime = kMoment + 9'999'999;  // the fraction of a second is dropped
    fake.onGetTimeZoneInformation = [&](win::TIME_ZONE_INFORMATION* info) {
      *info = c.info;
      return std::uint32_t{0};
    };
    writeFailureLine(fake, {fake.stdError, StreamKind::stream}, Failure::fixedText("x"));
    EXPECT_EQ(fake.writtenBytes[fake.stdError], c.line);
  }
}

TEST_F(FailureLineTest, FailingZoneQueryGivesUtc) {
  // The stand-in's GetTimeZoneInformation gives TIME_ZONE_ID_INVALID.
  writeFailureLine(fake, stream(), Failure::fixedText("x"));
  // With no usable zone the stamp is in UTC and equals kHeader.
  EXPECT_EQ(fake.writtenBytes[fake.stdError], std::string(kHeader) + "x\n");
}

TEST_F(FailureLineTest, ClockIsReadOnceAfterTheTextIsFormed) {
  // This FormatMessageW returns a system message ending in CR LF; the line shows it without them
  // and adds a single line feed.
  fake.onFormatMessageW = [](std::uint32_t, std::uint32_t, std::uint32_t, char16_t* buffer,
                             std::uint32_t size) {
    const std::u16string message = u"File not found.\r\n";
    EXPECT_GE(size, message.size());
    std::copy(message.begin(), message.end(), buffer);
    return static_cast<std::uint32_t>(message.size());
  };
  writeFailureLine(fake, stream(), Failure::systemError(2));

  EXPECT_EQ(fake.writtenBytes[fake.stdError], std::string(kHeader) + "File not found.\n");
  EXPECT_EQ(fake.count("GetSystemTimeAsFileTime"), 1u);
  EXPECT_EQ(fake.count("GetTimeZoneInformation"), 1u);
  // The order is FormatMessageW, clock, zone, write: the stamp is taken only once the text, which
  // may itself call Windows, is ready.
  EXPECT_LT(indexOf("FormatMessageW"), indexOf("GetSystemTimeAsFileTime"));
  EXPECT_LT(indexOf("GetSystemTimeAsFileTime"), indexOf("GetTimeZoneInformation"));
  EXPECT_LT(indexOf("GetTimeZoneInformation"), indexOf("WriteFile"));
  // No message lookup happens after the clock is read.
  EXPECT_EQ(std::find(fake.calls.begin() + indexOf("GetSystemTimeAsFileTime"), fake.calls.end(),
                      "FormatMessageW"),
            fake.calls.end());
}

// The clock, the zone query and each write start from last error 0, though
// none of their failures is read: each call leaves the stand-in's stale one.
TEST_F(FailureLineTest, ClearsTheLastErrorBeforeEachCall) {
  // Taking at most 7 units per call forces several WriteConsoleW calls, so the cleared last error
  // is checked before each of them.
  fake.onWriteConsoleW = [](Handle, const char16_t*, std::uint32_t n, std::uint32_t* written) {
    *written = std::min<std::uint32_t>(n, 7);  // several calls
    return true;
  };
  for (const StandardStream& error : {stream(), console()}) {
    writeFailureLine(fake, error, Failure::exitFailure(3));
  }
  // The stream write is one call; the console write, cut to 7 units per call, needs several.
  EXPECT_EQ(fake.count("WriteFile"), 1u);
  EXPECT_GT(fake.count("WriteConsoleW"), 1u);
  EXPECT_EQ(fake.unclearedCalls, std::vector<std::string>{});
}

TEST_F(FailureLineTest, AbsentStandardErrorGetsNoWrite) {
  // An absent kind gets no write call of either sort, whatever the handle.
  writeFailureLine(fake, {win::INVALID_HANDLE_VALUE, StreamKind::absent}, Failure::exitFailure(3));
  EXPECT_EQ(fake.count("WriteFile"), 0u);
  EXPECT_EQ(fake.count("WriteConsoleW"), 0u);
}

TEST_F(FailureLineTest, StreamWriteIsNeverRetried) {
  using Hook = std::function<bool(Handle, const void*, std::uint32_t, std::uint32_t*)>;
  struct {
    const char* what;
    Handle handle;
    Hook hook;
  } const cases[] = {
      {"reader gone", fake.stdError,
       [&](Handle, const void*, std::uint32_t, std::uint32_t* written) {
         *written = 0;
         return fake.fail(win::ERROR_NO_DATA, false);
       }},
      {"short", fake.stdError,
       [](Handle, const void*, std::uint32_t n, std::uint32_t* written) {
         *written = n / 2;
         return true;
       }},
      {"nothing taken", fake.stdError,
       [](Handle, const void*, std::uint32_t, std::uint32_t* written) {
         *written = 0;
         return true;
       }},
      {"NULL handle", nullptr,
       [&](Handle handle, const void*, std::uint32_t, std::uint32_t* written) {
         EXPECT_EQ(handle, nullptr);
         *written = 0;
         return fake.fail(win::ERROR_INVALID_HANDLE, false);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's fake is shared between cases, so its calls and its hook are reset for each
    // one.
    fake.calls.clear();
    fake.onWriteFile = c.hook;
    writeFailureLine(fake, {c.handle, StreamKind::stream}, Failure::exitFailure(3));
    EXPECT_EQ(fake.count("WriteFile"), 1u);
    EXPECT_EQ(fake.count("WriteConsoleW"), 0u);
  }
}

TEST_F(FailureLineTest, ConsoleGetsUtf16WithReplacementForEachInvalidByte) {
  // An incomplete sequence before the line feed is two invalid bytes.
  writeFailureLine(fake, console(),
                   Failure::fixedText("caf\xC3\xA9 \xFF\xFE \xF0\x9F\x98\x80 \xE2\x82"));
  // U+00E9 passes through, FF and FE each become U+FFFD, the four-byte emoji becomes a surrogate
  // pair, and the cut E2 82 gives two U+FFFD before the line feed.
  EXPECT_EQ(fake.writtenUnits[fake.stdError],
            u"2021/11/28 17:04:09 caf\u00E9 \uFFFD\uFFFD \U0001F600 \uFFFD\uFFFD\n");
  EXPECT_EQ(fake.count("WriteConsoleW"), 1u);
  EXPECT_EQ(fake.count("WriteFile"), 0u);
}

TEST_F(FailureLineTest, ConsoleGetsTheRestAfterAShortCall) {
  // shown collects exactly the units that each call reports as taken.
  std::u16string shown;
  fake.onWriteConsoleW = [&](Handle, const char16_t* units, std::uint32_t n,
                             std::uint32_t* written) {
    *written = std::min<std::uint32_t>(n, 7);
    shown.append(units, *written);
    return true;
  };
  writeFailureLine(fake, console(), Failure::fixedText("exit status 3 \xF0\x9F\x98\x80"));
  const std::u16string line = u"2021/11/28 17:04:09 exit status 3 \U0001F600\n";
  EXPECT_EQ(shown, line);
  // The line is 20 header units, 14 text units, 2 for the emoji and 1 line feed, 37 in all; at 7
  // per call that is ceil(37 / 7) = 6 calls.
  EXPECT_EQ(fake.count("WriteConsoleW"), (line.size() + 6) / 7);
}

TEST_F(FailureLineTest, ConsoleWriteEndsAtAFailingCall) {
  std::u16string shown;
  fake.onWriteConsoleW = [&](Handle, const char16_t* units, std::uint32_t, std::uint32_t* written) {
    // The first call takes 5 units; the second fails, and no third call is made for the rest.
    if (fake.count("WriteConsoleW") > 1) {
      *written = 0;
      return fake.fail(win::ERROR_INVALID_HANDLE, false);
    }
    *written = 5;
    shown.append(units, 5);
    return true;
  };
  writeFailureLine(fake, console(), Failure::exitFailure(3));
  EXPECT_EQ(shown, u"2021/");
  EXPECT_EQ(fake.count("WriteConsoleW"), 2u);
}

// A console that claims success without taking a unit would otherwise be
// asked again for ever; the write ends there.
TEST_F(FailureLineTest, ConsoleWriteEndsAtACallThatTakesNothing) {
  fake.onWriteConsoleW = [](Handle, const char16_t*, std::uint32_t, std::uint32_t* written) {
    *written = 0;
    return true;
  };
  writeFailureLine(fake, console(), Failure::exitFailure(3));
  // A call that reports success with 0 units taken ends the write after that single call.
  EXPECT_EQ(fake.count("WriteConsoleW"), 1u);
}

TEST_F(FailureLineTest, LongConsoleLineIsNeverDividedInsideACharacter) {
  // Both alignments of the surrogate pairs against any division point.
  for (const std::string prefix : {"", "x"}) {
    SCOPED_TRACE("prefix of " + std::to_string(prefix.size()));
    FakeWindows fake;
    fake.fileTime = kMoment;
    std::vector<std::u16string> chunks;
    fake.onWriteConsoleW = [&](Handle, const char16_t* units, std::uint32_t n,
                               std::uint32_t* written) {
      // The fake takes every unit offered, so chunks records exactly how the writer divides the
      // line.
      chunks.emplace_back(units, n);
      *written = n;
      return true;
    };
    std::string message = prefix;
    // 40,000 emoji are 80,000 UTF-16 units; the 20-unit header puts the pairs at even offsets, and
    // the prefix x moves them to odd ones.
    for (int i = 0; i < 40000; ++i) message += "\xF0\x9F\x98\x80";
    writeFailureLine(fake, {fake.stdError, StreamKind::console}, Failure::fixedText(message));

    EXPECT_GT(chunks.size(), 1u) << "longer than one call takes";
    std::u16string shown;
    for (const std::u16string& chunk : chunks) {
      ASSERT_FALSE(chunk.empty());
      // No chunk may begin with a low surrogate or end with a high one, so every pair stays within
      // one call.
      EXPECT_FALSE(chunk.front() >= 0xDC00 && chunk.front() <= 0xDFFF);
      EXPECT_FALSE(chunk.back() >= 0xD800 && chunk.back() <= 0xDBFF);
      shown += chunk;
    }
    // The chunks joined must equal the whole line, so nothing is lost or repeated where the line
    // is divided.
    EXPECT_EQ(shown, plainWide(kHeader + message + "\n"));
  }
}

}  // namespace
}  // namespace launcher
