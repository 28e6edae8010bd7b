// The real seam's members for the last error, the error mode, the clock,
// system messages, the module path and the system directory, and the
// environment, each against the call itself.
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support.h"

namespace seam_test {
namespace {

// --- the last error ---

TEST(GetLastError, GivesTheThreadsValue) {
  ::SetLastError(0x12345678);
  // The value set directly must come back through the seam; a second, different value follows, so
  // a seam that gave back one fixed value fails one of the two checks.
  EXPECT_EQ(seam().GetLastError(), 0x12345678u);
  ::SetLastError(0);
  EXPECT_EQ(seam().GetLastError(), 0u);
}

// Each value written through the seam is read back by the call itself. Setting 0 last also leaves
// the thread's value cleared.
TEST(SetLastError, SetsTheThreadsValue) {
  seam().SetLastError(0x0BADF00D);
  EXPECT_EQ(::GetLastError(), 0x0BADF00Du);
  seam().SetLastError(0);
  EXPECT_EQ(::GetLastError(), 0u);
}

// --- process set-up and end ---

TEST(SetErrorMode, SetsTheModeGivenAndGivesThePreviousOne) {
  // A known mode is set directly first, so the seam's return has a value to check against. The
  // steps then alternate between the seam and the direct call, and each must give back the mode
  // the other one set. The seam gives FAILCRITICAL|NOOPENFILE, the direct call gives NOGPFAULT,
  // and the seam gives FAILCRITICAL. The last seam call puts back the mode the process had, and
  // GetErrorMode confirms it.
  const UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(seam().SetErrorMode(SEM_NOGPFAULTERRORBOX),
            static_cast<std::uint32_t>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(::SetErrorMode(SEM_FAILCRITICALERRORS), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
  EXPECT_EQ(seam().SetErrorMode(before), static_cast<std::uint32_t>(SEM_FAILCRITICALERRORS));
  EXPECT_EQ(::GetErrorMode(), before);
}

// --- clock and zone (the zone's fields: TimeZoneThroughTheSeam) ---

TEST(GetSystemTimeAsFileTime, IsTheFileTimeOfNow) {
  FILETIME before, after;
  ::GetSystemTimeAsFileTime(&before);
  // The seam's single 64-bit count must lie between two direct readings. ticks joins FILETIME's
  // two halves, shifting the high half up 32 bits.
  const std::uint64_t now = seam().GetSystemTimeAsFileTime();
  ::GetSystemTimeAsFileTime(&after);
  auto ticks = [](const FILETIME& time) {
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  EXPECT_LE(ticks(before), now);
  EXPECT_LE(now, ticks(after));
}

// --- system messages ---

struct Message {
  DWORD count;
  DWORD error;
  std::u16string text;
};

// Makes the same call directly, into a guarded buffer of the size the seam gets. It keeps the
// count, the last error only when the count is 0, and the text up to the count. The error is
// cleared first, so an error it keeps is the call's own.
Message directMessage(DWORD flags, DWORD id, DWORD language, DWORD size) {
  Guarded<char16_t> buffer(size);
  ::SetLastError(0);
  const DWORD count = ::FormatMessageW(flags, nullptr, id, language,
                                       reinterpret_cast<wchar_t*>(buffer.data()), size, nullptr);
  return {count, count == 0 ? ::GetLastError() : 0, buffer.text(count)};
}

TEST(FormatMessageW, GivesWhatTheCallGivesForEachArgument) {
  constexpr DWORD kLauncherFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
  const struct {
    const char* what;
    DWORD flags, id, language, size;
  } rows[] = {
      {"US English", kLauncherFlags, ERROR_FILE_NOT_FOUND, 0x409, 300},
      {"German, which Wine has too", kLauncherFlags, ERROR_FILE_NOT_FOUND, 0x407, 300},
      {"the language Windows chooses", kLauncherFlags, ERROR_FILE_NOT_FOUND, 0, 300},
      {"another number", kLauncherFlags, ERROR_ACCESS_DENIED, 0x407, 300},
      {"an insert left as it is", kLauncherFlags, ERROR_BAD_EXE_FORMAT, 0x409, 300},
      {"no line breaks of its own", kLauncherFlags | FORMAT_MESSAGE_MAX_WIDTH_MASK,
       ERROR_FILE_NOT_FOUND, 0x409, 300},
      {"a number without a message", kLauncherFlags, 0x2A5A5, 0x409, 300},
      {"a room too small", kLauncherFlags, ERROR_FILE_NOT_FOUND, 0x409, 6},
  };
  // Each row changes one argument against the first row: language, number, flags or size. The
  // direct result is taken first, then the seam fills a fresh guarded buffer. A size passed in
  // bytes rather than units would let the call write into the guard.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Message direct = directMessage(row.flags, row.id, row.language, row.size);
    Guarded<char16_t> buffer(row.size);
    ::SetLastError(0);
    const std::uint32_t count =
        seam().FormatMessageW(row.flags, row.id, row.language, buffer.data(), buffer.room());
    EXPECT_EQ(count, direct.count);
    // The error is compared only on failure, as directMessage keeps it. With the 6-unit row the
    // count is 0, so there the errors are compared and both texts are empty.
    EXPECT_EQ(count == 0 ? seam().GetLastError() : 0, direct.error);
    EXPECT_TRUE(buffer.text(count) == direct.text)
        << utf8({reinterpret_cast<const wchar_t*>(direct.text.data()), direct.text.size()});
    EXPECT_TRUE(buffer.guardIntact());
  }
  // The rows tell the arguments apart: each of these pairs gives two texts.
  EXPECT_NE(directMessage(kLauncherFlags, ERROR_FILE_NOT_FOUND, 0x409, 300).text,
            directMessage(kLauncherFlags, ERROR_FILE_NOT_FOUND, 0x407, 300).text);
  EXPECT_NE(directMessage(kLauncherFlags, ERROR_FILE_NOT_FOUND, 0x409, 300).text,
            directMessage(kLauncherFlags, ERROR_ACCESS_DENIED, 0x409, 300).text);
}

// --- the module path and the system directory ---

std::wstring directModulePath() {
  // 32768 units is room for the longest path. The length the call gives, without the terminating
  // zero, sizes the string.
  wchar_t buffer[32768];
  return {buffer, ::GetModuleFileNameW(nullptr, buffer, 32768)};
}

TEST(GetModuleFileNameW, GivesThePathAndItsLength) {
  const std::wstring path = directModulePath();
  // The room is exactly the path and its zero. The seam must return the length without the zero
  // and write the zero inside the room, before the guard.
  Guarded<char16_t> buffer(path.size() + 1);
  EXPECT_EQ(seam().GetModuleFileNameW(buffer.data(), buffer.room()), path.size());
  EXPECT_EQ(buffer.text(path.size() + 1), u16(path) + u'\0');
  EXPECT_TRUE(buffer.guardIntact());
}

// With 6 units of room the call writes 5 units and a zero, returns the room, 6, and sets
// ERROR_INSUFFICIENT_BUFFER. The path must be well longer than the room, so the cut is real.
TEST(GetModuleFileNameW, CutsThePathAtTheRoomGiven) {
  const std::wstring path = directModulePath();
  ASSERT_GT(path.size(), 12u);
  Guarded<char16_t> buffer(6);
  ::SetLastError(0);
  EXPECT_EQ(seam().GetModuleFileNameW(buffer.data(), buffer.room()), 6u);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer.text(5), u16(path.substr(0, 5)));
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(GetSystemDirectoryW, GivesTheDirectoryOrTheRoomItNeeds) {
  wchar_t direct[MAX_PATH + 1];
  // A length above 4 keeps length - 2 positive below. For a 19-unit directory, 20 units of room
  // give 19, and 17 units, too few, give 20: the room needed, zero included.
  const UINT length = ::GetSystemDirectoryW(direct, MAX_PATH + 1);
  ASSERT_GT(length, 4u);
  Guarded<char16_t> buffer(length + 1);
  EXPECT_EQ(seam().GetSystemDirectoryW(buffer.data(), buffer.room()), length);
  EXPECT_EQ(buffer.text(length + 1), u16({direct, length}) + u'\0');
  EXPECT_TRUE(buffer.guardIntact());

  Guarded<char16_t> small(length - 2);
  EXPECT_EQ(seam().GetSystemDirectoryW(small.data(), small.room()), length + 1);
  EXPECT_TRUE(small.guardIntact());
}

// --- environment ---

TEST(GetEnvironmentVariableW, GivesTheValueOrTheRoomItNeeds) {
  // The value ends in é, one UTF-16 unit, so value.size() is 7. Room 8 gives 7, and room 7 gives
  // 8. A seam that narrowed the text would lose the é.
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_VARIABLE", L"value-\u00e9"));
  const std::u16string value = u"value-\u00e9";
  Guarded<char16_t> buffer(value.size() + 1);
  EXPECT_EQ(seam().GetEnvironmentVariableW(u"SEAM_VARIABLE", buffer.data(), buffer.room()),
            value.size());
  EXPECT_EQ(buffer.text(value.size() + 1), value + u'\0');
  EXPECT_TRUE(buffer.guardIntact());

  // One unit short: the room it needs, with its terminating zero.
  Guarded<char16_t> small(value.size());
  EXPECT_EQ(seam().GetEnvironmentVariableW(u"SEAM_VARIABLE", small.data(), small.room()),
            value.size() + 1);
  EXPECT_TRUE(small.guardIntact());

  ::SetLastError(0);
  // The buffer is reused for a name that is not set: the result is 0 with ERROR_ENVVAR_NOT_FOUND,
  // and the error is cleared first, so a stale error cannot match.
  EXPECT_EQ(seam().GetEnvironmentVariableW(u"SEAM_UNSET", buffer.data(), buffer.room()), 0u);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_ENVVAR_NOT_FOUND));
  SetEnvironmentVariableW(L"SEAM_VARIABLE", nullptr);
}

// The block up to its final empty entry.
std::u16string blockText(const char16_t* block) {
  // The block is entries each ended by a zero, then one more zero. The loop steps over each entry
  // and its zero and stops at the zero that starts no entry. For example, "A=1\0B=2\0\0" gives its
  // first 8 units, and a block that starts with a zero gives an empty string.
  const char16_t* end = block;
  while (*end != 0) end += std::char_traits<char16_t>::length(end) + 1;
  return {block, static_cast<std::size_t>(end - block)};
}

TEST(GetEnvironmentStringsW, GivesTheProcesssBlock) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_BLOCK", L"in-the-block"));
  // The two blocks are taken one after the other with no change between, so they must be equal.
  // The seam's block is freed directly, since freeing through the seam is tested on its own.
  wchar_t* direct = ::GetEnvironmentStringsW();
  char16_t* block = seam().GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(blockText(block) == blockText(u(direct)));
  // The variable set just above must be in the block, so a block taken before the change fails.
  EXPECT_NE(blockText(block).find(u"SEAM_BLOCK=in-the-block"), std::u16string::npos);
  ::FreeEnvironmentStringsW(direct);
  ::FreeEnvironmentStringsW(reinterpret_cast<wchar_t*>(block));
  SetEnvironmentVariableW(L"SEAM_BLOCK", nullptr);
}

TEST(FreeEnvironmentStringsW, FreesTheBlockGivenAndRefusesWhatIsNone) {
  // A real block from the call itself must be accepted.
  EXPECT_TRUE(seam().FreeEnvironmentStringsW(u(::GetEnvironmentStringsW())));
  // What is no block is refused, as the call refuses it: Wine's heap checks
  // the pointer it is given (Windows' may not, so this holds under Wine).
  char16_t notABlock[4] = {u'a', 0, 0, 0};
  ::SetLastError(0);
  // The direct result and error are the reference. The seam must match them whichever they are, so
  // the check holds whether or not the heap refuses the pointer.
  const BOOL directResult = ::FreeEnvironmentStringsW(reinterpret_cast<wchar_t*>(notABlock));
  const DWORD directError = ::GetLastError();
  ::SetLastError(0);
  EXPECT_EQ(seam().FreeEnvironmentStringsW(notABlock), directResult != FALSE);
  EXPECT_EQ(seam().GetLastError(), directError);
}

}  // namespace
}  // namespace seam_test
