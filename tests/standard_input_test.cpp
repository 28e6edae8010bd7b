/*
 * Tests how readStandardInput gathers standard input from a stream handle read with ReadFile, an
 * absent handle, and a console handle read with ReadConsoleW, whose UTF-16 units come back as
 * UTF-8. The tests also cover grownCapacity, which sizes the gathered buffer. Each test builds a
 * FakeWindows and scripts its read hook from a list of steps through scriptStream or
 * scriptConsole, then runs the reader. It then compares the fake's call log with one read per step
 * and checks the result with expectOutcome. An optional requests vector records the size offered
 * to each read, so tests can check how much room the reader offers.
 */
#include "standard_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fake_windows.h"

namespace {

using launcher::ConsoleInput;
using launcher::grownCapacity;
using launcher::readStandardInput;
using launcher::StandardStream;
using launcher::StreamKind;
using launcher::testing::FakeWindows;
namespace win = launcher::win;

// One answer of a read: the bytes (ReadFile) or units (ReadConsoleW) read, or
// a failure with its last error.
template <class Text>
struct ReadStep {
  // The text one read places: bytes for ReadFile, UTF-16 units for ReadConsoleW; empty with no
  // error is a successful read of zero length.
  Text data;
  // When set, the read fails with this last error and data is not used.
  std::optional<std::uint32_t> error;
};
using StreamStep = ReadStep<std::string>;
using ConsoleStep = ReadStep<std::u16string>;

// Failure steps carry no text, so a failing read never places anything in the buffer.
StreamStep failWith(std::uint32_t error) { return {"", error}; }
ConsoleStep consoleFailWith(std::uint32_t error) { return {u"", error}; }

// A hook that answers the reads of `handle` from the steps, in order; a read
// past the last step is a fault of the reader. The sizes asked for go to
// `requests`.
template <class Text, class Unit>
auto scriptedReads(FakeWindows& fake, launcher::Handle handle, std::vector<ReadStep<Text>> steps,
                   std::vector<std::uint32_t>* requests, const char* call) {
  // The steps are captured by copy and walked by the mutable cursor next, so each call consumes
  // exactly one step; fake is held by reference and must outlive the hook, and requests may be
  // null.
  return [&fake, handle, steps, requests, call, next = std::size_t{0}](
             launcher::Handle h, Unit* buffer, std::uint32_t size, std::uint32_t* read) mutable {
    // Every read must target the handle the steps were scripted for.
    EXPECT_EQ(h, handle);
    if (requests) requests->push_back(size);
    // A read past the last step is recorded as a test failure but still answered as a zero-length
    // success, so the reader ends instead of looping on the hook.
    if (next == steps.size()) {
      ADD_FAILURE() << call << " after the end of input";
      *read = 0;
      return true;
    }
    const ReadStep<Text>& step = steps[next++];
    // The failure reaches the reader through fake.fail with the step's error, exactly as a refused
    // system call would.
    if (step.error) return fake.fail(*step.error, false);
    // A step may not place more units than the reader offered; copying more would write past the
    // reader's buffer.
    EXPECT_LE(step.data.size(), size);
    std::copy(step.data.begin(), step.data.end(), buffer);
    *read = static_cast<std::uint32_t>(step.data.size());
    return true;
  };
}

// Adapts the typed hook to ReadFile's void* buffer by casting it to char*, so the bytes are copied
// one to one.
void scriptStream(FakeWindows& fake, launcher::Handle handle, std::vector<StreamStep> steps,
                  std::vector<std::uint32_t>* requests = nullptr) {
  auto answer =
      scriptedReads<std::string, char>(fake, handle, std::move(steps), requests, "ReadFile");
  // answer is captured by copy and the wrapper is mutable so that the copy's step cursor advances
  // from call to call.
  fake.onReadFile = [answer](launcher::Handle h, void* buffer, std::uint32_t size,
                             std::uint32_t* read) mutable {
    return answer(h, static_cast<char*>(buffer), size, read);
  };
}

// ReadConsoleW's hook already takes a char16_t buffer, so the typed hook is assigned as is; its
// size counts units, not bytes.
void scriptConsole(FakeWindows& fake, launcher::Handle handle, std::vector<ConsoleStep> steps,
                   std::vector<std::uint32_t>* requests = nullptr) {
  fake.onReadConsoleW = scriptedReads<std::u16string, char16_t>(fake, handle, std::move(steps),
                                                                requests, "ReadConsoleW");
}

// What one run of the reader should give: the bytes, or the failure's text.
struct Expected {
  std::string bytes;
  // Non-null means the run must fail with exactly this text, and bytes is then ignored.
  const char* failure = nullptr;
};

void expectOutcome(FakeWindows& fake, const launcher::Result<std::string>& result,
                   const Expected& expected) {
  // A failure must leave value empty even when earlier reads delivered data, so callers never see
  // partial input.
  if (expected.failure) {
    ASSERT_TRUE(result.err);
    EXPECT_EQ(result.err.text(fake), expected.failure);
    EXPECT_EQ(result.value, "") << "bytes gathered before a failure are dropped";
  } else {
    // Streaming the error text into the message shows which failure came when success was
    // expected.
    ASSERT_FALSE(result.err) << result.err.text(fake);
    EXPECT_EQ(result.value, expected.bytes);
  }
}

// --- stream input ---

struct StreamCase {
  const char* name;
  std::vector<StreamStep> steps;  // every step is used, and no read follows the last
  Expected expected;
};

TEST(StreamInput, ReadsBytesUnchangedUntilTheEndOrTheFirstFailure) {
  // The cases show that zero bytes and ERROR_BROKEN_PIPE both end a stream normally, while
  // ERROR_HANDLE_EOF, ERROR_NO_DATA and access denied are failures. A last error of 0 is reported
  // as invalid argument. Stream bytes, including 0x1A, NUL and a byte-order mark, pass through
  // unchanged.
  const StreamCase cases[] = {
      {"zero bytes at once: empty input", {{"", {}}}, {""}},
      {"broken pipe at once: empty input", {failWith(win::ERROR_BROKEN_PIPE)}, {""}},
      {"text then zero bytes", {{"abc\r\n", {}}, {"", {}}}, {"abc\r\n"}},
      {"text then broken pipe", {{"ab", {}}, {"c", {}}, failWith(win::ERROR_BROKEN_PIPE)}, {"abc"}},
      {"byte-order mark kept", {{"\xEF\xBB\xBFurl\r\n", {}}, {"", {}}}, {"\xEF\xBB\xBFurl\r\n"}},
      {"0x1A is ordinary data",
       {{"a\x1A", {}}, {"b", {}}, {"", {}}},
       {"a\x1A"
        "b"}},
      {"NUL and bytes that are not UTF-8 kept",
       {{std::string("a\0b\xFF\xC0", 5), {}}, {"", {}}},
       {std::string("a\0b\xFF\xC0", 5)}},
      {"ERROR_HANDLE_EOF is a failure",
       {failWith(win::ERROR_HANDLE_EOF)},
       {"", "read /dev/stdin: winapi error #38"}},
      {"ERROR_NO_DATA is a failure",
       {failWith(win::ERROR_NO_DATA)},
       {"", "read /dev/stdin: winapi error #232"}},
      {"access denied is a failure",
       {failWith(win::ERROR_ACCESS_DENIED)},
       {"", "read /dev/stdin: winapi error #5"}},
      {"last error 0 is invalid argument",
       {failWith(0)},
       {"", "read /dev/stdin: invalid argument"}},
      {"a failure after some bytes drops them",
       {{"https://idp", {}}, {".example", {}}, failWith(win::ERROR_NO_DATA)},
       {"", "read /dev/stdin: winapi error #232"}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    const launcher::Handle pipe = fake.makeHandle("pipe");
    scriptStream(fake, pipe, c.steps);
    const auto result = readStandardInput(fake, {pipe, StreamKind::stream});
    // Exactly one ReadFile per step proves the reader stops after the zero-byte or broken-pipe
    // read and never reads again.
    EXPECT_EQ(fake.calls, std::vector<std::string>(c.steps.size(), "ReadFile"));
    expectOutcome(fake, result, c.expected);
  }
}

// A null handle is still classed as a stream and is read; the failure (#6) comes from ReadFile, as
// scripted with ERROR_INVALID_HANDLE.
TEST(StreamInput, NullHandleIsAStreamThatWindowsRefuses) {
  FakeWindows fake;
  scriptStream(fake, nullptr, {failWith(win::ERROR_INVALID_HANDLE)});
  const auto result = readStandardInput(fake, {nullptr, StreamKind::stream});
  expectOutcome(fake, result, {"", "read /dev/stdin: winapi error #6"});
}

// A read that places fewer bytes than it was offered leaves the next one its
// whole room.
TEST(StreamInput, EachReadIsOfferedAWholeRoom) {
  FakeWindows fake;
  const launcher::Handle pipe = fake.makeHandle("pipe");
  std::vector<std::uint32_t> requests;
  scriptStream(fake, pipe, {{"0123456789", {}}, {"ab", {}}, {"", {}}}, &requests);
  const auto result = readStandardInput(fake, {pipe, StreamKind::stream});
  expectOutcome(fake, result, {"0123456789ab"});
  ASSERT_EQ(requests.size(), 3u);
  // The first step places 10 bytes, and the hook's EXPECT_LE already required the offer to hold
  // them, so the first offer is at least that large.
  EXPECT_GT(requests[0], 10u);
  // After a partial fill, the reader still offers the same full size rather than the space left
  // over.
  EXPECT_EQ(requests[1], requests[0]);
  EXPECT_EQ(requests[2], requests[0]);
}

// Large inputs cross many growths of the gathered input: every byte must land
// in its place, whether the reads fill the room or give one byte at a time.
TEST(StreamInput, LargeInputArrivesWholeAcrossGrowth) {
  struct GrowthCase {
    const char* name;
    std::size_t total;
    std::size_t mostPerRead;  // 0: the whole room
  };
  // Sizes of several MiB force many growths, and read caps of 1 and 4093 bytes make the growth
  // boundaries fall at uneven offsets.
  const GrowthCase cases[] = {
      {"reads that fill the room", 9 * 1024 * 1024 + 3, 0},
      {"an input as large as a buffer", 1024 * 1024, 0},
      {"an input as large as a buffer, in odd reads", 1024 * 1024, 4093},
      {"one byte per read", 200 * 1000, 1},
      {"odd reads", 3 * 1024 * 1024 + 1, 4093},
  };
  // Each byte is position times 7 mod 251; because 7 and 251 share no factor, the pattern repeats
  // only every 251 bytes, never at a power-of-two stride, so a shifted or repeated block shows up
  // as wrong bytes. For example, position 40 gives 280 mod 251 = 29.
  const auto byteAt = [](std::size_t position) { return static_cast<char>(position * 7 % 251); };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    const launcher::Handle pipe = fake.makeHandle("pipe");
    std::size_t position = 0;
    // The hook places the next bytes of the pattern, min(offer, bytes left), further capped by
    // mostPerRead when that is set; once position reaches total it places 0 bytes, which ends the
    // input.
    fake.onReadFile = [&](launcher::Handle, void* buffer, std::uint32_t size, std::uint32_t* read) {
      // An offer of zero bytes would get a zero-byte answer here and end the input early.
      EXPECT_GT(size, 0u);
      std::size_t count = std::min<std::size_t>(size, c.total - position);
      if (c.mostPerRead) count = std::min(count, c.mostPerRead);
      for (std::size_t i = 0; i < count; ++i) static_cast<char*>(buffer)[i] = byteAt(position + i);
      position += count;
      *read = static_cast<std::uint32_t>(count);
      return true;
    };
    const auto result = readStandardInput(fake, {pipe, StreamKind::stream});
    ASSERT_FALSE(result.err);
    ASSERT_EQ(result.value.size(), c.total);
    std::size_t wrong = 0;
    // Counting mismatches instead of asserting each byte keeps a wrong result of millions of bytes
    // to one failure line.
    for (std::size_t i = 0; i < c.total; ++i) wrong += result.value[i] != byteAt(i);
    EXPECT_EQ(wrong, 0u);
  }
}

// --- absent input ---

TEST(AbsentInput, FailsWithInvalidArgumentWithoutASystemCall) {
  FakeWindows fake;
  // An absent stream fails with plain invalid argument, without the read prefix, and makes no
  // system call at all.
  const auto result = readStandardInput(fake, {win::INVALID_HANDLE_VALUE, StreamKind::absent});
  expectOutcome(fake, result, {"", "invalid argument"});
  EXPECT_TRUE(fake.calls.empty());
}

// --- console input ---

struct ConsoleCase {
  const char* name;
  std::vector<ConsoleStep> steps;  // every step is used, and no read follows the last
  Expected expected;
};

TEST(ConsoleInput, ReadsUntilCtrlZOrAnEmptyRead) {
  // Ctrl+Z (0x1A) ends console input and drops whatever follows it in the same read; an empty read
  // also ends the input. A high surrogate at the end of a read is held and paired with the next
  // read's first unit. Unpaired units become U+FFFD (EF BF BD). When an empty read meets a held
  // unit, the unit is emitted as U+FFFD and one more read is needed before the input ends.
  const ConsoleCase cases[] = {
      {"Ctrl+Z on a line of its own", {{u"abc\r\n", {}}, {u"\x1A\r\n", {}}}, {"abc\r\n"}},
      {"Ctrl+Z inside a line drops the rest",
       {{u"abc\x1A"
         u"def\r\n",
         {}}},
       {"abc"}},
      {"Ctrl+Z first", {{u"\x1A\r\n", {}}}, {""}},
      {"two lines, then Ctrl+Z",
       {{u"a\r\n", {}}, {u"b\r\n", {}}, {u"\x1A\r\n", {}}},
       {"a\r\nb\r\n"}},
      {"an empty read ends the input", {{u"abc", {}}, {u"", {}}}, {"abc"}},
      {"an empty read at once", {{u"", {}}}, {""}},
      {"text beyond ASCII",
       {{u"caf\u00E9 \u20AC\r\n", {}}, {u"", {}}},
       {"caf\xC3\xA9 \xE2\x82\xAC\r\n"}},
      {"a pair split across two reads",
       {{u"x\xD83D", {}}, {u"\xDE00y", {}}, {u"", {}}},
       {"x\xF0\x9F\x98\x80y"}},
      {"a read of the held unit alone is read on at once",
       {{u"\xD83D", {}}, {u"\xDE00", {}}, {u"\x1A", {}}},
       {"\xF0\x9F\x98\x80"}},
      {"an unpaired high surrogate, the next unit as it came",
       {{u"a\xD800"
         u"b",
         {}},
        {u"", {}}},
       {"a\xEF\xBF\xBD"
        "b"}},
      {"a lone low surrogate", {{u"\xDC00z", {}}, {u"", {}}}, {"\xEF\xBF\xBDz"}},
      {"a low then a high surrogate, the high one held",
       {{u"\xDE00\xD83D", {}}, {u"\xDE00", {}}, {u"", {}}},
       {"\xEF\xBF\xBD\xF0\x9F\x98\x80"}},
      {"a held high surrogate that no low one follows",
       {{u"\xD83D", {}}, {u"\xD83Dq", {}}, {u"", {}}},
       {"\xEF\xBF\xBD\xEF\xBF\xBDq"}},
      {"an empty read while a unit is held: U+FFFD, then one more read",
       {{u"a\xD83D", {}}, {u"", {}}, {u"", {}}},
       {"a\xEF\xBF\xBD"}},
      {"the held unit before Ctrl+Z", {{u"\xD83D", {}}, {u"\x1A", {}}}, {"\xEF\xBF\xBD"}},
      {"a low surrogate ending a read is held too: U+FFFD at the empty read, then one more read",
       {{u"a\xDC00", {}}, {u"", {}}, {u"", {}}},
       {"a\xEF\xBF\xBD"}},
      {"a failure at once",
       {consoleFailWith(win::ERROR_INVALID_HANDLE)},
       {"", "read /dev/stdin: winapi error #6"}},
      {"a failure with last error 0",
       {consoleFailWith(0)},
       {"", "read /dev/stdin: invalid argument"}},
      {"a failure after a line drops it",
       {{u"abc\r\n", {}}, consoleFailWith(win::ERROR_NO_DATA)},
       {"", "read /dev/stdin: winapi error #232"}},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    const launcher::Handle console = fake.makeHandle("console");
    scriptConsole(fake, console, c.steps);
    const auto result = readStandardInput(fake, {console, StreamKind::console});
    // One ReadConsoleW per step shows the reader stops right after Ctrl+Z or the final empty read.
    EXPECT_EQ(fake.calls, std::vector<std::string>(c.steps.size(), "ReadConsoleW"));
    expectOutcome(fake, result, c.expected);
  }
}

// Single reads into rooms of given sizes: what each delivers and how many
// units each console read asks for.
struct RoomCase {
  const char* name;
  std::vector<ConsoleStep> steps;
  std::vector<std::size_t> rooms;        // the room of each single read
  std::vector<std::string> deliveries;   // what each single read places; "" is the end
  std::vector<std::uint32_t> requested;  // the unit count of each ReadConsoleW
};

// Drives ConsoleInput::read directly with rooms of given byte sizes. The requested counts fit
// min(room bytes, 10000 minus any held unit): with 1 MiB rooms and one held unit that is 9999.
// Encoded bytes that do not fit one room are handed out by the next single reads without another
// ReadConsoleW, as when é (C3 A9) goes through a one-byte room.
TEST(ConsoleInput, AsksForNoMoreUnitsThanTheRoomHasBytesNorThan10000) {
  const RoomCase cases[] = {
      {"a large room: 10000 units", {{u"abc", {}}}, {1 << 20}, {"abc"}, {10000}},
      {"a held unit counts among the 10000",
       {{u"a\xD83D", {}}, {u"\xDE00", {}}},
       {1 << 20, 1 << 20},
       {"a", "\xF0\x9F\x98\x80"},
       {10000, 9999}},
      {"a room of one byte", {{u"\u00E9", {}}, {u"", {}}}, {1, 1, 1}, {"\xC3", "\xA9", ""}, {1, 1}},
      {"a room of one byte with a held unit",
       {{u"\xD83D", {}}, {u"\xDE00", {}}},
       {1, 1, 1, 1},
       {"\xF0", "\x9F", "\x98", "\x80"},
       {1, 1}},
      {"a room of three bytes", {{u"ab\x1A", {}}}, {3, 3}, {"ab", ""}, {3}},
      {"U+FFFD of an empty read with a held unit, one byte at a time",
       {{u"\xD83D", {}}, {u"", {}}, {u"", {}}},
       {2, 2, 2},
       {"\xEF\xBF", "\xBD", ""},
       {2, 2, 2}},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    const launcher::Handle handle = fake.makeHandle("console");
    std::vector<std::uint32_t> requested;
    scriptConsole(fake, handle, c.steps, &requested);
    ConsoleInput input(fake, handle);
    ASSERT_EQ(c.rooms.size(), c.deliveries.size());
    for (std::size_t i = 0; i < c.rooms.size(); ++i) {
      // The room starts as NULs, and only the first read.value bytes are compared, so bytes left
      // over from an earlier read cannot pass for output.
      std::string room(c.rooms[i], '\0');
      const auto read = input.read(room.data(), room.size());
      // A single read that reaches the end still succeeds; it reports 0 bytes, which the
      // deliveries list as "".
      ASSERT_FALSE(read.err);
      EXPECT_EQ(room.substr(0, read.value), c.deliveries[i]) << "single read " << i;
    }
    EXPECT_EQ(requested, c.requested);
  }
}

// --- growth of the gathered input ---

TEST(GrownCapacity, AtLeastDoublesUpToTheLargestWithoutOverflow) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct GrowthCase {
    std::size_t used, more, largest;
    std::optional<std::size_t> expected;
  };
  // The cases fit max(2 × used, used + more), capped at largest, or nullopt when used + more
  // exceeds largest or overflows. For 60 + 40 of 100, doubling gives 120, which is capped to 100;
  // for 60 + 41 the 101 needed exceeds 100, so the result is nullopt. At kMax / 2 + 1, doubling
  // overflows and the result is capped to kMax.
  const GrowthCase cases[] = {
      {1 << 20, 1, kMax, 2 << 20},        // doubles
      {1 << 20, 3 << 20, kMax, 4 << 20},  // more than double when the bytes need it
      {kMax / 2, 1, kMax, kMax / 2 * 2},  //
      {kMax / 2 + 1, 1, kMax, kMax},      // doubling would overflow
      {kMax - 5, 5, kMax, kMax},          // the bytes just fit
      {kMax - 5, 6, kMax, std::nullopt},  // used + more would overflow
      {kMax, 1, kMax, std::nullopt},      // nothing larger exists
      {60, 40, 100, 100},                 //
      {60, 41, 100, std::nullopt},        // beyond the largest
  };
  for (const GrowthCase& c : cases) {
    EXPECT_EQ(grownCapacity(c.used, c.more, c.largest), c.expected)
        << c.used << " + " << c.more << " of " << c.largest;
  }
  // From zero, doubling still gives zero, so the first growth must come from used + more.
  EXPECT_GE(grownCapacity(0, 1, kMax).value_or(0), 1u) << "the first growth makes room";
}

}  // namespace
