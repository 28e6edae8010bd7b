// The real seam's console members, each against the call itself. The suite
// Console needs a console as standard input: it runs at a pseudo-terminal.
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace seam_test {
namespace {

// --- at a console: the suite Console runs with a console as standard input ---

// The console's input handle, its mode put back after each test, and its
// input queue emptied before.
class Console : public testing::Test {
 protected:
  void SetUp() override {
    input_ = ::GetStdHandle(STD_INPUT_HANDLE);
    ASSERT_TRUE(::GetConsoleMode(input_, &savedMode_)) << "standard input is no console";
    ASSERT_TRUE(FlushConsoleInputBuffer(input_));
  }
  void TearDown() override { SetConsoleMode(input_, savedMode_); }

  // Puts the units into the console's input as keys pressed.
  void type(std::u16string_view units) {
    std::vector<INPUT_RECORD> records;
    for (const char16_t unit : units) {
      INPUT_RECORD record{};
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent.bKeyDown = TRUE;
      record.Event.KeyEvent.wRepeatCount = 1;
      record.Event.KeyEvent.uChar.UnicodeChar = static_cast<wchar_t>(unit);
      records.push_back(record);
    }
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  HANDLE input_ = nullptr;
  DWORD savedMode_ = 0;
};

TEST_F(Console, GetConsoleModeGivesTheConsolesMode) {
  const DWORD modes[] = {ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT,
                         ENABLE_WINDOW_INPUT, ENABLE_PROCESSED_INPUT};
  for (const DWORD set : modes) {
    SCOPED_TRACE(testing::Message() << "mode " << set);
    ASSERT_TRUE(SetConsoleMode(input_, set));
    DWORD direct = 0;
    ASSERT_TRUE(::GetConsoleMode(input_, &direct));
    std::uint32_t mode = 0xA5A5A5A5;
    EXPECT_TRUE(seam().GetConsoleMode(input_, &mode));
    EXPECT_EQ(mode, direct);
  }
  // A screen buffer has a mode of its own: the handle given is the one asked.
  Owned screen(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr));
  ASSERT_NE(screen.get(), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetConsoleMode(screen.get(), ENABLE_WRAP_AT_EOL_OUTPUT));
  std::uint32_t mode = 0xA5A5A5A5;
  EXPECT_TRUE(seam().GetConsoleMode(screen.get(), &mode));
  EXPECT_EQ(mode, static_cast<std::uint32_t>(ENABLE_WRAP_AT_EOL_OUTPUT));
}

TEST_F(Console, ReadConsoleWTakesNoMoreUnitsThanItIsOfferedAndCountsThem) {
  // Without line input, a read gives what is there, up to its room.
  ASSERT_TRUE(SetConsoleMode(input_, 0));
  type(u"abcdefg");
  Guarded<char16_t> room(3);
  std::uint32_t read = 0xA5A5A5A5;
  ASSERT_TRUE(seam().ReadConsoleW(input_, room.data(), room.room(), &read));
  EXPECT_EQ(read, 3u);
  EXPECT_TRUE(room.text(3) == u"abc");
  EXPECT_TRUE(room.guardIntact());

  Guarded<char16_t> rest(100);
  read = 0xA5A5A5A5;
  ASSERT_TRUE(seam().ReadConsoleW(input_, rest.data(), rest.room(), &read));
  EXPECT_EQ(read, 4u);
  EXPECT_TRUE(rest.text(4) == u"defg");
}

TEST_F(Console, ReadConsoleWReportsAFailure) {
  Pipe pipe;
  char16_t unit = 0;
  std::uint32_t read = 0xA5A5A5A5;
  ::SetLastError(0);
  EXPECT_FALSE(seam().ReadConsoleW(pipe.read.get(), &unit, 1, &read));
  const DWORD seamError = ::GetLastError();
  DWORD directRead = 0;
  ::SetLastError(0);
  EXPECT_FALSE(::ReadConsoleW(pipe.read.get(), &unit, 1, &directRead, nullptr));
  EXPECT_EQ(seamError, ::GetLastError());
}

TEST_F(Console, WriteConsoleWWritesTheUnitsGivenAndCountsThem) {
  // A screen buffer of its own, read back by the console itself.
  Owned screen(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr));
  ASSERT_NE(screen.get(), INVALID_HANDLE_VALUE);
  const char16_t units[] = u"abcdefXYZ";
  std::uint32_t written = 0xA5A5A5A5;
  ASSERT_TRUE(seam().WriteConsoleW(screen.get(), units, 6, &written));
  EXPECT_EQ(written, 6u);
  wchar_t shown[9] = {};
  DWORD count = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen.get(), shown, 9, {0, 0}, &count));
  EXPECT_EQ(utf8({shown, count}), "abcdef   ");

  Pipe pipe;
  ::SetLastError(0);
  EXPECT_FALSE(seam().WriteConsoleW(pipe.write.get(), units, 6, &written));
  const DWORD seamError = ::GetLastError();
  DWORD directWritten = 0;
  ::SetLastError(0);
  EXPECT_FALSE(::WriteConsoleW(pipe.write.get(), units, 6, &directWritten, nullptr));
  EXPECT_EQ(seamError, ::GetLastError());
}

// What the console-control handlers saw, in order: "seam 0" for an event of
// type 0 that reached the seam's handler, "fallback 0" for one that reached the
// handler registered directly before it.
struct ControlEvents {
  std::mutex mutex;
  std::vector<std::string> seen;
  Owned arrived{CreateEventW(nullptr, FALSE, FALSE, nullptr)};

  void note(const char* who, DWORD type) {
    {
      std::lock_guard lock(mutex);
      seen.push_back(std::string(who) + " " + std::to_string(type));
    }
    SetEvent(arrived.get());
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }
};
ControlEvents controlEvents;
bool seamAnswer = true;

BOOL WINAPI fallbackHandler(DWORD type) {
  controlEvents.note("fallback", type);
  return TRUE;
}

bool seamHandler(std::uint32_t type) {
  controlEvents.note("seam", type);
  return seamAnswer;
}

// Sends Ctrl+C to this console's processes and gives what the handlers saw:
// the first arrival, then whatever follows within a moment (the system calls
// the next handler at once when one answers FALSE). Wine generates no other
// event: GenerateConsoleCtrlEvent with CTRL_BREAK_EVENT fails there.
std::vector<std::string> sendCtrlC() {
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(WaitForSingleObject(controlEvents.arrived.get(), 10000), WAIT_OBJECT_0);
  Sleep(200);
  return controlEvents.take();
}

TEST_F(Console, SetConsoleCtrlHandlerForwardsEachEventAndItsAnswer) {
  ASSERT_TRUE(::SetConsoleCtrlHandler(fallbackHandler, TRUE));
  using Seen = std::vector<std::string>;
  seamAnswer = true;
  ASSERT_TRUE(seam().SetConsoleCtrlHandler(seamHandler, true));
  EXPECT_EQ(sendCtrlC(), (Seen{"seam 0"}));
  // FALSE from the seam's handler sends the event on to the next.
  seamAnswer = false;
  EXPECT_EQ(sendCtrlC(), (Seen{"seam 0", "fallback 0"}));
  // Removed, it sees no more; removed again, there is nothing to remove.
  EXPECT_TRUE(seam().SetConsoleCtrlHandler(seamHandler, false));
  EXPECT_EQ(sendCtrlC(), (Seen{"fallback 0"}));
  ::SetLastError(0);
  EXPECT_FALSE(seam().SetConsoleCtrlHandler(seamHandler, false));
  EXPECT_NE(seam().GetLastError(), 0u);
  ASSERT_TRUE(::SetConsoleCtrlHandler(fallbackHandler, FALSE));
}

}  // namespace
}  // namespace seam_test
