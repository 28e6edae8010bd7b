// The real seam, member by member, against the Windows call itself: each
// argument must reach the call as the logic gave it, and each value must come
// back as the call gave it. The tests compare with the same call made
// directly, or with what Windows itself reads back.
//
// A buffer the seam fills has a guard region after the room the seam is told
// of, so that a size passed in other units, or too large, shows; a structure
// it fills is first filled with a marker, so that a field it does not copy
// shows. The suite Console needs a console and runs at a pseudo-terminal; the
// others run with pipes for the standard streams. windows_api_e2e_test.cpp
// runs both under Wine.
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
#include <winternl.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "seam_child.h"

namespace {

using launcher::Handle;
namespace win = launcher::win;
using namespace seam_test;
using namespace std::string_literals;

// Every test below reaches the seam through the object realWindowsApi gives.
launcher::WindowsApi& seam() { return launcher::realWindowsApi(); }

// The seam takes text as char16_t. wchar_t is 16 bits on Windows, so these casts pass wide
// literals through unit for unit.
const char16_t* u(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
char16_t* u(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }
// Copies unit by unit into a string the test keeps, rather than casting.
std::u16string u16(std::wstring_view text) { return {text.begin(), text.end()}; }

// A room of `room` elements that the seam is told of, then a guard region,
// all filled with a marker that no call writes.
template <class T>
class Guarded {
 public:
  // The guard follows the room. A call told the room in bytes rather than elements would, for
  // char16_t, be told twice the room: 6 units become 12, and the call could write into the guard.
  static constexpr std::size_t kGuard = 64;
  // Cast to char, only the low byte, 0xA5, is kept; char16_t keeps 0xA5A5. No call in these tests
  // is expected to write that value.
  static constexpr T kMarker = static_cast<T>(0xA5A5);

  // The room and the guard all start as the marker, so text() past what a call wrote shows
  // markers.
  explicit Guarded(std::size_t room) : room_(room), data_(room + kGuard, kMarker) {}
  T* data() { return data_.data(); }
  // Narrowed to 32 bits, the type of the seam's size arguments; the rooms here are small.
  std::uint32_t room() const { return static_cast<std::uint32_t>(room_); }
  // The first `count` elements.
  std::basic_string<T> text(std::size_t count) const { return {data_.data(), count}; }
  // Checks only the elements past the room; the call may write anywhere inside the room.
  bool guardIntact() const {
    return std::all_of(data_.begin() + static_cast<std::ptrdiff_t>(room_), data_.end(),
                       [](T value) { return value == kMarker; });
  }

 private:
  std::size_t room_;
  std::vector<T> data_;
};

// A handle closed when it goes.
class Owned {
 public:
  // Takes ownership of the handle. Copying is deleted, so each handle is closed by one owner.
  explicit Owned(HANDLE handle = nullptr) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }
  HANDLE get() const { return handle_; }
  // Null and INVALID_HANDLE_VALUE are not closed, since neither names an open handle here. The old
  // handle is closed before the new one is kept.
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }
  // Gives the handle up without closing it. Tests use this to close a handle themselves and then
  // hand the stale value to the seam.
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_;
};

struct Pipe {
  Owned read, write;
  // An anonymous pipe, not inheritable, with the default size. If creation fails, a failure is
  // recorded and both ends stay null.
  Pipe() {
    HANDLE r = nullptr, w = nullptr;
    EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    read.reset(r);
    write.reset(w);
  }
};

// Gives the handle's HANDLE_FLAG_ bits; a failed query records a failure and gives 0.
DWORD handleFlags(HANDLE handle) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(handle, &flags));
  return flags;
}

// True while the value still names an open object; used after a close to see that the close
// happened.
bool isHandle(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

// Reads only what is already in the pipe, so it never blocks: the peek gives the count, and with 0
// bytes the read is skipped and the result is empty.
std::string readAvailable(HANDLE pipe) {
  DWORD available = 0;
  EXPECT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr));
  std::string bytes(available, '\0');
  DWORD read = 0;
  if (available > 0) {
    EXPECT_TRUE(ReadFile(pipe, bytes.data(), available, &read, nullptr));
  }
  bytes.resize(read);
  return bytes;
}

// In a void helper, ASSERT_ returns from the helper only; the calling test goes on after a failed
// write.
void writeBytes(HANDLE handle, std::string_view bytes) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

// A file in the current directory with the given content, removed at the end.
class TempFile {
 public:
  // CREATE_ALWAYS replaces a file left from an earlier run. Share mode 0 does no harm, since this
  // handle closes at the end of the constructor, before the test opens the file.
  TempFile(const wchar_t* name, std::string_view content) : name_(name) {
    Owned file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    EXPECT_NE(file.get(), INVALID_HANDLE_VALUE);
    writeBytes(file.get(), content);
  }
  // Deletes by name. Tests that make the file read-only set it back to normal first, because
  // DeleteFileW fails on a read-only file.
  ~TempFile() { DeleteFileW(name_.c_str()); }
  const wchar_t* name() const { return name_.c_str(); }

 private:
  std::wstring name_;
};

// Opens with both shares, so a file another handle still holds can be read. Instead of failing, it
// gives "<cannot open>", so that text shows in the test's message.
std::string fileContent(const wchar_t* name) {
  Owned file(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return "<cannot open>";
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  // Reads 4096 bytes at a time until a read gives 0 bytes, the end of the file.
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

// --- the last error ---

TEST(LastError, EachWayReachesTheThreadsValue) {
  ::SetLastError(0x12345678);
  // Direct and seam calls alternate, each with a value the other did not set, so a seam that kept
  // a value of its own would show.
  EXPECT_EQ(seam().GetLastError(), 0x12345678u);
  seam().SetLastError(0x0BADF00D);
  EXPECT_EQ(::GetLastError(), 0x0BADF00Du);
  seam().SetLastError(0);
  EXPECT_EQ(::GetLastError(), 0u);
}

// --- process set-up and end ---

TEST(SetErrorMode, SetsTheModeGivenAndGivesThePreviousOne) {
  // The steps alternate between the seam and the direct call, and each must return the mode the
  // other set. The last seam call puts back the mode the process started with.
  const UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(seam().SetErrorMode(SEM_NOGPFAULTERRORBOX),
            static_cast<std::uint32_t>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(::SetErrorMode(SEM_FAILCRITICALERRORS), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
  EXPECT_EQ(seam().SetErrorMode(before), static_cast<std::uint32_t>(SEM_FAILCRITICALERRORS));
  EXPECT_EQ(::GetErrorMode(), before);
}

TEST(ExitProcess, EndsWithTheCodeGiven) {
  // The child runs in mode exit with c0de0042 as its argument. The exit code read back directly
  // must be 0xC0DE0042, the argument read as hexadecimal.
  std::wstring line = childCommandLine(L"exit", L"c0de0042");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  // The handles are owned, so they close even when an assertion below returns early.
  Owned processHandle(process.hProcess), thread(process.hThread);
  // 30 seconds bounds the wait, so a child that never ends fails the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, 0xC0DE0042u);
}

// --- standard handles, consoles, files ---

TEST(GetStdHandle, EachStreamGivesItsOwnHandle) {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD stream : streams) {
    // Each stream's handle through the seam must be the direct one; the stream number is printed
    // on failure.
    EXPECT_EQ(seam().GetStdHandle(stream), ::GetStdHandle(stream)) << static_cast<int>(stream);
  }
  // The three differ here, so that one given for another shows.
  EXPECT_NE(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_NE(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
  EXPECT_NE(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
}

TEST(SetHandleInformation, ChangesTheFlagsInTheMaskAndNoOthers) {
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // after is the flags the handle must have, each row starting from none. Row three gives both
  // flags but masks only PROTECT, so PROTECT alone must be set. Row four masks nothing, so nothing
  // may change.
  const struct {
    std::uint32_t mask, flags;
    DWORD after;  // starting from no flag
  } rows[] = {
      {HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT},
      {HANDLE_FLAG_INHERIT, 0, 0},
      {HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE,
       HANDLE_FLAG_PROTECT_FROM_CLOSE},
      {0, HANDLE_FLAG_INHERIT, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "mask " << row.mask << ", flags " << row.flags);
    // Clears both flags before each row, so no row depends on the row before it.
    ASSERT_TRUE(
        SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
    EXPECT_TRUE(seam().SetHandleInformation(event.get(), row.mask, row.flags));
    EXPECT_EQ(handleFlags(event.get()), row.after);
  }
  // Set, then cleared: a call that reached no handle would pass the rows above
  // that leave no flag.
  ASSERT_TRUE(SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  EXPECT_TRUE(seam().SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(handleFlags(event.get()), 0u);
  // Makes sure protection from close is off before Owned closes the event.
  ASSERT_TRUE(SetHandleInformation(event.get(), HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
}

TEST(SetHandleInformation, ReportsAFailure) {
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Released before the close, so the value is stale and Owned does not close it again.
  const HANDLE closed = event.release();
  CloseHandle(closed);
  ::SetLastError(0);
  EXPECT_FALSE(seam().SetHandleInformation(closed, HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

TEST(GetConsoleMode, FailsOnAPipe) {
  Pipe pipe;
  std::uint32_t mode = 0xA5A5A5A5;
  ::SetLastError(0);
  // A pipe is no console, so both calls fail. The seam's error must equal the direct call's,
  // whatever it is, rather than a fixed value.
  EXPECT_FALSE(seam().GetConsoleMode(pipe.read.get(), &mode));
  const DWORD seamError = ::GetLastError();
  DWORD directMode = 0;
  ::SetLastError(0);
  EXPECT_FALSE(::GetConsoleMode(pipe.read.get(), &directMode));
  EXPECT_EQ(seamError, ::GetLastError());
}

TEST(ReadFile, TakesNoMoreThanTheRoomAndCountsWhatItRead) {
  Pipe pipe;
  // The pipe holds 10 bytes. Room 4 takes "0123", and the next read, with room 100, takes the 6
  // left, "456789", since a pipe read gives what is there without waiting for more.
  writeBytes(pipe.write.get(), "0123456789");
  Guarded<char> room(4);
  // Starting the count at the marker shows a seam that never writes it.
  std::uint32_t read = 0xA5A5A5A5;
  ASSERT_TRUE(seam().ReadFile(pipe.read.get(), room.data(), room.room(), &read));
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(room.text(4), "0123");
  EXPECT_TRUE(room.guardIntact());

  // Fewer bytes than the room: the count is what was there.
  Guarded<char> large(100);
  read = 0xA5A5A5A5;
  ASSERT_TRUE(seam().ReadFile(pipe.read.get(), large.data(), large.room(), &read));
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(large.text(6), "456789");
}

TEST(ReadFile, ReportsTheEndOfAPipeAsWindowsDoes) {
  Pipe pipe;
  // With the only write end closed, a read fails with ERROR_BROKEN_PIPE, and the count must still
  // come back as 0.
  pipe.write.reset();
  char byte = 0;
  std::uint32_t read = 0xA5A5A5A5;
  ::SetLastError(0);
  EXPECT_FALSE(seam().ReadFile(pipe.read.get(), &byte, 1, &read));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(read, 0u);
}

TEST(WriteFile, WritesTheBytesGivenAndCountsThem) {
  Pipe pipe;
  const char bytes[] = "abcdefgh";
  std::uint32_t written = 0xA5A5A5A5;
  // 5 of the array's 9 bytes: the count given must reach the call, not the array's size.
  ASSERT_TRUE(seam().WriteFile(pipe.write.get(), bytes, 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(readAvailable(pipe.read.get()), "abcde");

  ::SetLastError(0);
  // The read end has no write access, so writing to it fails with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(seam().WriteFile(pipe.read.get(), bytes, 5, &written));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

TEST(CreateFileW, OpensTheNamedFileWithTheAccessGiven) {
  TempFile file(L"seam-create.txt", "content");
  // The read handle must read the content and fail to write; the write handle does the reverse, so
  // an access swapped or dropped shows.
  Owned reading(reinterpret_cast<HANDLE>(seam().CreateFileW(u(file.name()), GENERIC_READ,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)));
  ASSERT_NE(reading.get(), INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(reading.get(), buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "content");
  // Read access only.
  EXPECT_FALSE(WriteFile(reading.get(), "x", 1, &count, nullptr));

  Owned writing(seam().CreateFileW(u(file.name()), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL));
  ASSERT_NE(writing.get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReadFile(writing.get(), buffer, sizeof buffer, &count, nullptr));
  EXPECT_TRUE(WriteFile(writing.get(), "C", 1, &count, nullptr));
  writing.reset();
  reading.reset();
  // Writing "C" at offset 0 replaced the first byte. Both handles are closed first, so the content
  // read back is "Content".
  EXPECT_EQ(fileContent(file.name()), "Content");
}

TEST(CreateFileW, SharesAsItIsTold) {
  TempFile file(L"seam-share.txt", "x");
  const struct {
    std::uint32_t share;
    bool otherReaderOpens;
    bool otherWriterOpens;
  } rows[] = {
      {0, false, false},
      {FILE_SHARE_READ, true, false},
      {FILE_SHARE_WRITE, false, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "share " << row.share);
    // The file is held through the seam with one share mode per row. The held handle has both
    // accesses, so a second open for reading succeeds only with FILE_SHARE_READ, and one for
    // writing only with FILE_SHARE_WRITE.
    Owned held(seam().CreateFileW(u(file.name()), GENERIC_READ | GENERIC_WRITE, row.share,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    // The second opens ask for both shares, so only the held handle's share mode decides.
    Owned reader(CreateFileW(file.name(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(reader.get() != INVALID_HANDLE_VALUE, row.otherReaderOpens);
    Owned writer(CreateFileW(file.name(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(writer.get() != INVALID_HANDLE_VALUE, row.otherWriterOpens);
  }
}

TEST(CreateFileW, TakesTheDispositionAndFlagsGiven) {
  TempFile file(L"seam-flags.txt", "x");
  ::SetLastError(0);
  // OPEN_EXISTING on a missing name and CREATE_NEW on an existing one fail with different errors,
  // so a disposition swapped or dropped shows.
  EXPECT_EQ(seam().CreateFileW(u(L"seam-missing.txt"), GENERIC_READ, 0, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  ::SetLastError(0);
  EXPECT_EQ(seam().CreateFileW(u(file.name()), GENERIC_READ, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_FILE_EXISTS));

  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS.
  ASSERT_TRUE(CreateDirectoryW(L"seam-directory", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  // Access 0 asks for no data, only the object. The same name fails without
  // FILE_FLAG_BACKUP_SEMANTICS and opens with it, which shows the flags argument reaches the call.
  EXPECT_EQ(seam().CreateFileW(u(L"seam-directory"), 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
            INVALID_HANDLE_VALUE);
  Owned directory(
      seam().CreateFileW(u(L"seam-directory"), 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  EXPECT_NE(directory.get(), INVALID_HANDLE_VALUE);
  directory.reset();
  RemoveDirectoryW(L"seam-directory");

  // The null device, as the agent's input and error are opened.
  Owned null(seam().CreateFileW(u(L"NUL"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  // The null device opens for writing, and a write to it succeeds.
  ASSERT_NE(null.get(), INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(null.get(), "x", 1, &written, nullptr));
}

TEST(CloseHandle, ClosesTheHandleGivenAndReportsAFailure) {
  // After the first close the value is stale. Nothing is opened before the second close, which
  // must fail with ERROR_INVALID_HANDLE.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(isHandle(event));
  EXPECT_TRUE(seam().CloseHandle(event));
  EXPECT_FALSE(isHandle(event));
  ::SetLastError(0);
  EXPECT_FALSE(seam().CloseHandle(event));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// --- clock and zone (the zone's fields: TimeZoneThroughTheSeam) ---

TEST(GetSystemTimeAsFileTime, IsTheFileTimeOfNow) {
  FILETIME before, after;
  ::GetSystemTimeAsFileTime(&before);
  // The seam's single 64-bit count must lie between two direct readings, each joined from its high
  // and low halves.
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

// The same call made directly, into a guarded buffer of the same size. It keeps the count, the
// error only when the count is 0, and the text up to the count.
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
  // For each row, the direct call runs first, then the seam fills a fresh guarded buffer. Count,
  // error on failure and text must match, and the guard must hold.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Message direct = directMessage(row.flags, row.id, row.language, row.size);
    Guarded<char16_t> buffer(row.size);
    ::SetLastError(0);
    const std::uint32_t count =
        seam().FormatMessageW(row.flags, row.id, row.language, buffer.data(), buffer.room());
    EXPECT_EQ(count, direct.count);
    // On success both sides are 0; the error is compared only where the count is 0, as in the
    // 6-unit row.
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
  // 32768 units is room for the longest path; the length returned, without the zero, sizes the
  // string.
  wchar_t buffer[32768];
  return {buffer, ::GetModuleFileNameW(nullptr, buffer, 32768)};
}

TEST(GetModuleFileNameW, GivesThePathAndItsLength) {
  const std::wstring path = directModulePath();
  // Room for the path and its zero exactly: the length must come back without the zero, and the
  // zero must fall inside the room.
  Guarded<char16_t> buffer(path.size() + 1);
  EXPECT_EQ(seam().GetModuleFileNameW(buffer.data(), buffer.room()), path.size());
  EXPECT_EQ(buffer.text(path.size() + 1), u16(path) + u'\0');
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(GetModuleFileNameW, CutsThePathAtTheRoomGiven) {
  const std::wstring path = directModulePath();
  ASSERT_GT(path.size(), 12u);
  Guarded<char16_t> buffer(6);
  ::SetLastError(0);
  // With 6 units the call writes 5 units and a zero, gives 6 and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(seam().GetModuleFileNameW(buffer.data(), buffer.room()), 6u);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer.text(5), u16(path.substr(0, 5)));
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(GetSystemDirectoryW, GivesTheDirectoryOrTheRoomItNeeds) {
  wchar_t direct[MAX_PATH + 1];
  const UINT length = ::GetSystemDirectoryW(direct, MAX_PATH + 1);
  ASSERT_GT(length, 4u);
  Guarded<char16_t> buffer(length + 1);
  EXPECT_EQ(seam().GetSystemDirectoryW(buffer.data(), buffer.room()), length);
  EXPECT_EQ(buffer.text(length + 1), u16({direct, length}) + u'\0');
  EXPECT_TRUE(buffer.guardIntact());

  // Too small by three units: the call gives the room it needs, length + 1, zero included, and
  // writes nothing past the room. A length above 4 keeps length - 2 positive.
  Guarded<char16_t> small(length - 2);
  EXPECT_EQ(seam().GetSystemDirectoryW(small.data(), small.room()), length + 1);
  EXPECT_TRUE(small.guardIntact());
}

// --- files and links ---

struct FileEntry {
  // A name and whether it exists on disk; the attribute and search tests share these rows.
  const wchar_t* name;
  bool exists;
};

TEST(GetFileAttributesExW, GivesTheAttributesOfEachKindOfName) {
  TempFile file(L"seam-attributes.txt", "x");
  ASSERT_TRUE(CreateDirectoryW(L"seam-attributes", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  // Read-only makes the file's attributes differ from a plain file's, so fixed attributes would
  // show. It is set back to normal at the end so TempFile can delete the file.
  ASSERT_TRUE(SetFileAttributesW(file.name(), FILE_ATTRIBUTE_READONLY));
  const FileEntry rows[] = {
      {file.name(), true}, {L"seam-attributes", true}, {L"seam-missing.txt", false}};
  for (const FileEntry& row : rows) {
    SCOPED_TRACE(utf8(row.name));
    WIN32_FILE_ATTRIBUTE_DATA direct{};
    ::SetLastError(0);
    const BOOL found = ::GetFileAttributesExW(row.name, GetFileExInfoStandard, &direct);
    const DWORD directError = ::GetLastError();
    ASSERT_EQ(found != FALSE, row.exists);

    // Only dwFileAttributes is marked and compared.
    win::WIN32_FILE_ATTRIBUTE_DATA data;
    data.dwFileAttributes = 0xA5A5A5A5;
    ::SetLastError(0);
    // On a missing name, the seam's error must be the direct call's, each taken after a cleared
    // error.
    EXPECT_EQ(seam().GetFileAttributesExW(u(row.name), &data), row.exists);
    if (row.exists) {
      EXPECT_EQ(data.dwFileAttributes, direct.dwFileAttributes);
    } else {
      EXPECT_EQ(seam().GetLastError(), directError);
    }
  }
  SetFileAttributesW(file.name(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(L"seam-attributes");
}

TEST(FindFirstFileW, GivesTheEntryAndAHandleForTheSearch) {
  TempFile file(L"seam-find.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(file.name(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(L"seam-find", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const FileEntry rows[] = {
      {file.name(), true}, {L"seam-find", true}, {L"seam-missing.txt", false}};
  for (const FileEntry& row : rows) {
    SCOPED_TRACE(utf8(row.name));
    WIN32_FIND_DATAW direct{};
    ::SetLastError(0);
    const HANDLE directSearch = ::FindFirstFileW(row.name, &direct);
    const DWORD directError = ::GetLastError();
    ASSERT_EQ(directSearch != INVALID_HANDLE_VALUE, row.exists);
    // The direct search is closed at once; only the seam's handle is used below.
    if (row.exists) ::FindClose(directSearch);

    win::WIN32_FIND_DATAW entry;
    entry.dwFileAttributes = 0xA5A5A5A5;
    // dwReserved0 is marked too. It lies well past the first field, so a copy that stopped early
    // shows.
    entry.dwReserved0 = 0xA5A5A5A5;
    ::SetLastError(0);
    const Handle search = seam().FindFirstFileW(u(row.name), &entry);
    if (!row.exists) {
      EXPECT_EQ(search, INVALID_HANDLE_VALUE);
      EXPECT_EQ(seam().GetLastError(), directError);
      continue;
    }
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(entry.dwFileAttributes, direct.dwFileAttributes);
    EXPECT_EQ(entry.dwReserved0, direct.dwReserved0);
    // The handle is the search's: it goes on to the next entry, here none.
    WIN32_FIND_DATAW next{};
    ::SetLastError(0);
    // A search by an exact name has one entry, so the next step ends with ERROR_NO_MORE_FILES.
    EXPECT_FALSE(FindNextFileW(search, &next));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(::FindClose(search));
  }
  SetFileAttributesW(file.name(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(L"seam-find");
}

TEST(FindClose, EndsTheSearchGivenAndReportsAFailure) {
  TempFile file(L"seam-find-close.txt", "x");
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(file.name(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(seam().FindClose(search));
  ::SetLastError(0);
  // INVALID_HANDLE_VALUE is no search, so closing it fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(seam().FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

TEST(GetFileInformationByHandle, GivesTheAttributesOfTheHandlesFile) {
  TempFile file(L"seam-information.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(file.name(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(L"seam-information", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  for (const wchar_t* name : {file.name(), L"seam-information"}) {
    SCOPED_TRACE(utf8(name));
    // FILE_FLAG_BACKUP_SEMANTICS lets one call open both the file and the directory. Access 0 is
    // enough to query information.
    Owned handle(CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_NE(handle.get(), INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION direct{};
    ASSERT_TRUE(::GetFileInformationByHandle(handle.get(), &direct));
    win::BY_HANDLE_FILE_INFORMATION information;
    information.dwFileAttributes = 0xA5A5A5A5;
    EXPECT_TRUE(seam().GetFileInformationByHandle(handle.get(), &information));
    EXPECT_EQ(information.dwFileAttributes, direct.dwFileAttributes);
  }
  ::SetLastError(0);
  win::BY_HANDLE_FILE_INFORMATION information;
  // The query on INVALID_HANDLE_VALUE must fail with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(seam().GetFileInformationByHandle(INVALID_HANDLE_VALUE, &information));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  SetFileAttributesW(file.name(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(L"seam-information");
}

// --- environment ---

TEST(GetEnvironmentVariableW, GivesTheValueOrTheRoomItNeeds) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_VARIABLE", L"value-\u00e9"));
  // é is one UTF-16 unit, so the value is 7 units: room 8 gives 7, and room 7 gives 8.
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
  // Reuses the buffer for a name that is not set; the error is cleared first, so a stale error
  // cannot match.
  EXPECT_EQ(seam().GetEnvironmentVariableW(u"SEAM_UNSET", buffer.data(), buffer.room()), 0u);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_ENVVAR_NOT_FOUND));
  SetEnvironmentVariableW(L"SEAM_VARIABLE", nullptr);
}

// The block up to its final empty entry.
std::u16string blockText(const char16_t* block) {
  // Steps over each entry and its zero, stopping at the zero that starts no entry. "A=1\0B=2\0\0"
  // gives its first 8 units.
  const char16_t* end = block;
  while (*end != 0) end += std::char_traits<char16_t>::length(end) + 1;
  return {block, static_cast<std::size_t>(end - block)};
}

TEST(EnvironmentStrings, GivesTheProcessesBlockAndFreesIt) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_BLOCK", L"in-the-block"));
  wchar_t* direct = ::GetEnvironmentStringsW();
  char16_t* block = seam().GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  // Taken one after the other with no change between, so the two blocks must be equal. The
  // variable set above must be in the block.
  EXPECT_EQ(blockText(block), blockText(u(direct)));
  EXPECT_NE(blockText(block).find(u"SEAM_BLOCK=in-the-block"), std::u16string::npos);
  ::FreeEnvironmentStringsW(direct);
  // The seam's block is freed through the seam, and the call must report success.
  EXPECT_TRUE(seam().FreeEnvironmentStringsW(block));
  SetEnvironmentVariableW(L"SEAM_BLOCK", nullptr);
}

// --- processes ---

TEST(GetCurrentProcess, IsThisProcess) {
  // Both are the pseudo-handle for the current process, so they compare equal.
  EXPECT_EQ(seam().GetCurrentProcess(), ::GetCurrentProcess());
}

// A child in a mode of its own, started directly.
struct Child {
  // The child is started directly rather than through the seam, so these tests do not depend on
  // the seam's CreateProcessW.
  PROCESS_INFORMATION process{};
  Owned processHandle, thread;
  Child(std::wstring_view mode, std::wstring_view argument, DWORD flags = 0) {
    std::wstring line = childCommandLine(mode, argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                               nullptr, &startup, &process));
    processHandle.reset(process.hProcess);
    thread.reset(process.hThread);
  }
  // A child still running is ended with code 1. The Owned members then close its handles, since
  // members are destroyed after the destructor's body runs.
  ~Child() {
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 1);
    }
  }
};

TEST(DuplicateHandle, MakesAHandleOfTheSameObjectWithTheInheritanceGiven) {
  // Text written through the duplicate is read at the pipe's other end, which shows it is the same
  // object. The flags show the inheritance.
  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit ? "inheritable" : "not inheritable");
    Pipe pipe;
    Handle duplicate = nullptr;
    ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), pipe.write.get(),
                                       ::GetCurrentProcess(), &duplicate, 0, inherit,
                                       DUPLICATE_SAME_ACCESS));
    Owned owned(duplicate);
    // A seam that copied the source value into the output would pass the write check, so the two
    // handles must differ.
    ASSERT_NE(duplicate, pipe.write.get());
    EXPECT_EQ(handleFlags(duplicate), inherit ? static_cast<DWORD>(HANDLE_FLAG_INHERIT) : 0u);
    writeBytes(duplicate, "through the duplicate");
    EXPECT_EQ(readAvailable(pipe.read.get()), "through the duplicate");
  }
}

TEST(DuplicateHandle, TakesTheAccessAndOptionsGiven) {
  TempFile file(L"seam-duplicate.txt", "x");
  Owned both(CreateFileW(file.name(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(both.get(), INVALID_HANDLE_VALUE);
  DWORD count = 0;
  char byte = 0;

  Handle readOnly = nullptr;
  // Access GENERIC_READ with options 0: the duplicate can read the file's one byte but cannot
  // write.
  ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), both.get(), ::GetCurrentProcess(),
                                     &readOnly, GENERIC_READ, false, 0));
  Owned readOnlyOwned(readOnly);
  EXPECT_FALSE(WriteFile(readOnly, "y", 1, &count, nullptr));
  EXPECT_TRUE(ReadFile(readOnly, &byte, 1, &count, nullptr));

  // DUPLICATE_CLOSE_SOURCE closes the source.
  Handle moved = nullptr;
  // Released from Owned, since DUPLICATE_CLOSE_SOURCE closes it. The check below accepts only a
  // closed source, or the duplicate having been given that same value back.
  const HANDLE source = both.release();
  ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &moved,
                                     0, false, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  Owned movedOwned(moved);
  EXPECT_TRUE(WriteFile(moved, "y", 1, &count, nullptr));
  EXPECT_FALSE(isHandle(source) && source != moved);
}

TEST(DuplicateHandle, MakesTheHandleInTheTargetProcess) {
  // CREATE_SUSPENDED keeps the child from running while a handle is placed in it. Child ends it at
  // the end of the test.
  Child child(L"sleep", L"30000", CREATE_SUSPENDED);
  Pipe pipe;
  Handle inChild = nullptr;
  ASSERT_TRUE(seam().DuplicateHandle(::GetCurrentProcess(), pipe.write.get(),
                                     child.process.hProcess, &inChild, 0, false,
                                     DUPLICATE_SAME_ACCESS));
  // Taken back from the child, it is still the pipe.
  HANDLE back = nullptr;
  // Duplicating back with DUPLICATE_CLOSE_SOURCE closes the copy in the child and gives one here.
  // Writing through it reaches the pipe, so the seam's handle was in the child and named the pipe.
  ASSERT_TRUE(::DuplicateHandle(child.process.hProcess, inChild, ::GetCurrentProcess(), &back, 0,
                                FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  Owned backOwned(back);
  writeBytes(back, "from the child's handle");
  EXPECT_EQ(readAvailable(pipe.read.get()), "from the child's handle");

  // A closed source handle fails.
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE closed = event.release();
  CloseHandle(closed);
  Handle none = nullptr;
  ::SetLastError(0);
  EXPECT_FALSE(seam().DuplicateHandle(::GetCurrentProcess(), closed, ::GetCurrentProcess(), &none,
                                      0, false, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// What a child in report mode received when started through the seam.
struct Started {
  bool created = false;
  DWORD error = 0;
  // launch fills this with markers before the call, so a field not copied back keeps 0xA5A5A5A5.
  win::PROCESS_INFORMATION information;
  std::map<std::string, std::string> report;
  std::string errorText;
  bool eventSet = false;
};

struct Launch {
  std::wstring applicationName = ownPath();
  std::wstring commandLine;  // empty: the child's own, in report mode
  bool inheritHandles = true;
  // Needed because the environment given is UTF-16.
  DWORD creationFlags = CREATE_UNICODE_ENVIRONMENT;
  std::u16string environment;     // empty: NULL, the parent's
  std::wstring currentDirectory;  // empty: NULL, the parent's
  std::uint32_t startupFlags = STARTF_USESTDHANDLES;
  std::string input = "the child's input";
};

// Starts a child in report mode through the seam: its standard input a pipe
// with `input`, its standard output and error two files, an inheritable event
// named on its command line. Waits for its end.
Started launch(const Launch& how) {
  Started started;
  // Everything the child gets is made inheritable: the event, the pipe's read end and the two
  // output files. Only the pipe's write end is then made not inheritable, so once the parent
  // closes its own write end the pipe has no writer left.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Owned event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  HANDLE inputRead = nullptr, inputWrite = nullptr;
  EXPECT_TRUE(CreatePipe(&inputRead, &inputWrite, &inheritable, 0));
  Owned inputReadOwned(inputRead), inputWriteOwned(inputWrite);
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  auto createOutput = [&](const wchar_t* name) {
    return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  Owned output(createOutput(L"seam-child-output.txt"));
  Owned error(createOutput(L"seam-child-error.txt"));

  char eventText[32];
  // The event's handle value, in hexadecimal, becomes the report child's argument. An inherited
  // handle keeps the same value in the child.
  std::snprintf(eventText, sizeof eventText, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(event.get())));
  std::wstring line =
      how.commandLine.empty()
          ? childCommandLine(L"report", std::wstring(eventText, eventText + std::strlen(eventText)))
          : how.commandLine;
  std::u16string commandLine = u16(line);
  win::STARTUPINFOW startup;
  startup.cb = win::kStartupInfoSize;
  startup.dwFlags = how.startupFlags;
  startup.hStdInput = inputRead;
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();
  win::PROCESS_INFORMATION& information = started.information;
  // Markers in each output field: ids or handles not copied back keep the marker and fail the
  // checks against the real process.
  information.hProcess = information.hThread = reinterpret_cast<Handle>(0xA5A5A5A5);
  information.dwProcessId = information.dwThreadId = 0xA5A5A5A5;
  const std::u16string directory = u16(how.currentDirectory);
  ::SetLastError(0);
  // An empty environment or directory is passed as null, so the child gets the parent's.
  started.created = seam().CreateProcessW(
      u(how.applicationName.c_str()), commandLine.data(), how.inheritHandles, how.creationFlags,
      how.environment.empty() ? nullptr : how.environment.c_str(),
      directory.empty() ? nullptr : directory.c_str(), &startup, &information);
  // Read straight after the call, before any other call can change it.
  started.error = seam().GetLastError();
  // The parent's copy of the read end is closed. Input is written only when a child exists, then
  // the write end is closed, so the child's input ends after those bytes.
  inputReadOwned.reset();
  if (started.created) writeBytes(inputWrite, how.input);
  inputWriteOwned.reset();
  output.reset();
  error.reset();
  if (!started.created) return started;
  // A suspended child is resumed only now; otherwise the wait below would time out.
  if ((how.creationFlags & CREATE_SUSPENDED) != 0) ResumeThread(information.hThread);
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 30000), WAIT_OBJECT_0);
  // The child's standard output is parsed into names and values. The event is tested without
  // waiting, since the child has ended.
  started.report = parseReport(fileContent(L"seam-child-output.txt"));
  started.errorText = fileContent(L"seam-child-error.txt");
  started.eventSet = WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
  return started;
}

// launch leaves the child's handles open for the test to check; each test closes them here.
void closeProcess(const Started& started) {
  if (!started.created) return;
  CloseHandle(started.information.hProcess);
  CloseHandle(started.information.hThread);
}

TEST(CreateProcessW, GivesTheChildEachArgument) {
  ASSERT_TRUE(CreateDirectoryW(L"seam-child-directory", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  wchar_t directory[MAX_PATH];
  ASSERT_GT(GetFullPathNameW(L"seam-child-directory", MAX_PATH, directory, nullptr), 0u);
  Launch how;
  // A first word that names no program: the child is the application named.
  how.commandLine = L"not-a-program --child report 0";
  // Each entry ends with a zero, and the block's final zero is the string's own terminator, which
  // c_str() passes along.
  how.environment = u"SEAM_PROBE=caf\u00e9 \u20ac"s + u'\0' + u"OTHER=1" + u'\0';
  how.currentDirectory = directory;
  const Started started = launch(how);
  ASSERT_TRUE(started.created) << started.error;
  const auto& report = started.report;
  ASSERT_FALSE(report.empty()) << fileContent(L"seam-child-output.txt");
  // The child must see the command line given, not one built from the application name.
  EXPECT_EQ(report.at("commandLine"), "not-a-program --child report 0");
  EXPECT_EQ(report.at("modulePath"), utf8(ownPath()));
  EXPECT_EQ(report.at("currentDirectory"), utf8(directory));
  // é and € in UTF-8: the value went through the wide block unchanged.
  EXPECT_EQ(report.at("probe"), "caf\xc3\xa9 \xe2\x82\xac");
  // The default startupFlags is STARTF_USESTDHANDLES, whose value is 0x100.
  EXPECT_EQ(report.at("startupFlags"), "100");
  // Each standard handle in its own slot.
  EXPECT_EQ(report.at("input"), "the child's input");
  // The error text arrived in the error file, so the output and error handles were not swapped.
  EXPECT_EQ(started.errorText, kChildErrorText);
  closeProcess(started);
  RemoveDirectoryW(L"seam-child-directory");
}

TEST(CreateProcessW, LeavesTheEnvironmentAndDirectoryToTheParentWhenNull) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_PROBE", L"from the parent"));
  // Every default: a null environment and directory, so the child's values must be the parent's.
  const Started started = launch({});
  ASSERT_TRUE(started.created) << started.error;
  ASSERT_FALSE(started.report.empty());
  EXPECT_EQ(started.report.at("probe"), "from the parent");
  wchar_t directory[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  EXPECT_EQ(started.report.at("currentDirectory"), utf8({directory, length}));
  closeProcess(started);
  SetEnvironmentVariableW(L"SEAM_PROBE", nullptr);
}

TEST(CreateProcessW, InheritsHandlesOnlyWhenAsked) {
  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit ? "inheriting" : "not inheriting");
    Launch how;
    how.inheritHandles = inherit;
    const Started started = launch(how);
    ASSERT_TRUE(started.created) << started.error;
    ASSERT_FALSE(started.report.empty());
    // The event is set only when the child inherited it.
    EXPECT_EQ(started.eventSet, inherit);
    EXPECT_EQ(started.report.at("inherited"), inherit ? "yes" : "no");
    closeProcess(started);
  }
}

TEST(CreateProcessW, TakesTheCreationFlagsGiven) {
  // CREATE_SUSPENDED: the child's thread waits until it is resumed, which
  // ResumeThread tells by the suspend count it gives back.
  std::u16string commandLine = u16(childCommandLine(L"sleep", L"0"));
  win::STARTUPINFOW startup;
  startup.cb = win::kStartupInfoSize;
  win::PROCESS_INFORMATION information;
  ASSERT_TRUE(seam().CreateProcessW(u(ownPath().c_str()), commandLine.data(), false,
                                    CREATE_SUSPENDED, nullptr, nullptr, &startup, &information));
  // ResumeThread gives the suspend count it had: 1 for a thread created suspended, 0 for one that
  // was running.
  EXPECT_EQ(ResumeThread(information.hThread), 1u);
  EXPECT_EQ(WaitForSingleObject(information.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(information.hProcess);
  CloseHandle(information.hThread);

  // CREATE_UNICODE_ENVIRONMENT: the block is read as wide units.
  Launch how;
  // A one-entry UTF-16 block with é. Read as 8-bit text, the value would not come out as é.
  how.environment = u"SEAM_PROBE=\u00e9"s + u'\0';
  const Started started = launch(how);
  ASSERT_TRUE(started.created) << started.error;
  ASSERT_FALSE(started.report.empty());
  EXPECT_EQ(started.report.at("probe"), "\xc3\xa9");
  closeProcess(started);
}

TEST(CreateProcessW, GivesBackTheProcessAndThreadItMade) {
  const Started started = launch({});
  ASSERT_TRUE(started.created) << started.error;
  ASSERT_FALSE(started.report.empty());
  const win::PROCESS_INFORMATION& information = started.information;
  // The ids must belong to the handles given, so ids or handles swapped or not copied back show.
  // The child's own report of its id must agree.
  EXPECT_EQ(GetProcessId(information.hProcess), information.dwProcessId);
  EXPECT_EQ(GetThreadId(information.hThread), information.dwThreadId);
  EXPECT_EQ(started.report.at("processId"), std::to_string(information.dwProcessId));
  // A process id and a thread id differ, so one given for the other shows.
  EXPECT_NE(information.dwProcessId, information.dwThreadId);
  closeProcess(started);
}

TEST(CreateProcessW, ReportsAFailure) {
  Launch how;
  // A name that does not exist: creation fails with ERROR_FILE_NOT_FOUND, and launch returns
  // before any wait.
  how.applicationName = L"seam-no-such-program.exe";
  const Started started = launch(how);
  EXPECT_FALSE(started.created);
  EXPECT_EQ(started.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(WaitForSingleObject, WaitsAsLongAsItIsToldForWhatItIsGiven) {
  Owned unset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Set after 10 s, so that a wait with no end shows as a wrong result.
  Owned late(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // A lambda with no capture converts to a thread function. This thread sets the late event after
  // 10 s and is ended at the end of the test, before then.
  Owned timer(CreateThread(
      nullptr, 0,
      [](void* event) -> DWORD {
        Sleep(10000);
        SetEvent(static_cast<HANDLE>(event));
        return 0;
      },
      late.get(), 0, nullptr));
  // A 0 wait returns at once. A 300 ms wait must take at least 250 ms, allowing for the tick
  // count's coarse steps, and less than 5000, well before the event is set.
  EXPECT_EQ(seam().WaitForSingleObject(late.get(), 0), static_cast<std::uint32_t>(WAIT_TIMEOUT));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(seam().WaitForSingleObject(late.get(), 300), static_cast<std::uint32_t>(WAIT_TIMEOUT));
  const ULONGLONG waited = GetTickCount64() - start;
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 5000u);

  Owned set(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // An event already set ends an INFINITE wait at once.
  EXPECT_EQ(seam().WaitForSingleObject(set.get(), INFINITE), WAIT_OBJECT_0);
  // The other event stays unset: the wait was for the handle given.
  EXPECT_EQ(seam().WaitForSingleObject(unset.get(), 0), static_cast<std::uint32_t>(WAIT_TIMEOUT));

  const HANDLE closed = unset.release();
  CloseHandle(closed);
  ::SetLastError(0);
  // A closed handle gives WAIT_FAILED with ERROR_INVALID_HANDLE.
  EXPECT_EQ(seam().WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  TerminateThread(timer.get(), 0);
}

TEST(GetExitCodeProcess, GivesTheCodeOrThatTheProcessStillRuns) {
  Child running(L"sleep", L"30000");
  std::uint32_t code = 0xA5A5A5A5;
  // The sleeping child still runs, so its code is STILL_ACTIVE.
  EXPECT_TRUE(seam().GetExitCodeProcess(running.process.hProcess, &code));
  EXPECT_EQ(code, static_cast<std::uint32_t>(STILL_ACTIVE));

  Child ended(L"exit", L"c000013a");
  ASSERT_EQ(WaitForSingleObject(ended.process.hProcess, 30000), WAIT_OBJECT_0);
  code = 0xA5A5A5A5;
  // The ended child's code is its argument read as hexadecimal, 0xC000013A.
  EXPECT_TRUE(seam().GetExitCodeProcess(ended.process.hProcess, &code));
  EXPECT_EQ(code, 0xC000013Au);

  ::SetLastError(0);
  // A null handle fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(seam().GetExitCodeProcess(nullptr, &code));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

TEST(GetProcessTimes, GivesEachOfTheFourTimesInItsPlace) {
  Child spun(L"spin", L"300");
  ASSERT_EQ(WaitForSingleObject(spun.process.hProcess, 30000), WAIT_OBJECT_0);
  FILETIME times[4];
  ASSERT_TRUE(::GetProcessTimes(spun.process.hProcess, &times[0], &times[1], &times[2], &times[3]));
  // Each output starts at its own value, 1 to 4, so one left unwritten or written to the wrong
  // place shows.
  std::uint64_t creation = 1, exit = 2, kernel = 3, user = 4;
  EXPECT_TRUE(seam().GetProcessTimes(spun.process.hProcess, &creation, &exit, &kernel, &user));
  auto ticks = [](const FILETIME& time) {
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  EXPECT_EQ(creation, ticks(times[0]));
  EXPECT_EQ(exit, ticks(times[1]));
  EXPECT_EQ(kernel, ticks(times[2]));
  EXPECT_EQ(user, ticks(times[3]));
  // The four differ, so that one given for another shows.
  EXPECT_LT(creation, exit);
  // The test needs creation before exit and kernel time unequal to user time, so a swap between
  // outputs shows.
  EXPECT_NE(kernel, user);

  ::SetLastError(0);
  EXPECT_FALSE(seam().GetProcessTimes(nullptr, &creation, &exit, &kernel, &user));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// --- at a console: the suite Console runs with a console as standard input ---

// The console's input handle, its mode put back after each test, and its
// input queue emptied before.
class Console : public testing::Test {
 protected:
  // Fails every test of the suite when standard input is no console. Keys already queued are
  // flushed, so they cannot reach the reads.
  void SetUp() override {
    input_ = ::GetStdHandle(STD_INPUT_HANDLE);
    ASSERT_TRUE(::GetConsoleMode(input_, &savedMode_)) << "standard input is no console";
    ASSERT_TRUE(FlushConsoleInputBuffer(input_));
  }
  void TearDown() override { SetConsoleMode(input_, savedMode_); }

  // Puts the units into the console's input as keys pressed.
  void type(std::u16string_view units) {
    // Each unit becomes one key-down record carrying that character, with a repeat count of 1.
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
  // Three unlike modes, each set directly and read back both ways, so a seam giving a fixed or
  // stale mode shows.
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
  // A pipe is no console input, so both calls fail. The seam's error must equal the direct one,
  // whatever it is.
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
  // The buffer starts blank. The 9 cells read back from (0,0) must be the 6 units given followed
  // by 3 blanks, so no unit past the count was written.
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
  // The handlers run on a thread the system starts, so seen is guarded by the mutex. arrived is an
  // auto-reset event set after each note.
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
  // Gives what was seen and empties the list, so each send sees only its own events.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  }
};
ControlEvents controlEvents;
// The seam's handler returns this; FALSE lets the system go on to the next handler.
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
  // Process group 0 sends to every process on this console, this one included.
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(WaitForSingleObject(controlEvents.arrived.get(), 10000), WAIT_OBJECT_0);
  // After the first arrival, 200 ms for a second handler's note to follow.
  Sleep(200);
  return controlEvents.take();
}

TEST_F(Console, SetConsoleCtrlHandlerForwardsEachEventAndItsAnswer) {
  // The fallback is registered first. The seam's handler, registered later, is called before it,
  // since handlers are called last-registered first.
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
  // Removing it a second time fails, and any nonzero error is accepted.
  EXPECT_FALSE(seam().SetConsoleCtrlHandler(seamHandler, false));
  EXPECT_NE(seam().GetLastError(), 0u);
  // The fallback is removed, so later tests start without it.
  ASSERT_TRUE(::SetConsoleCtrlHandler(fallbackHandler, FALSE));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The same program serves as the tests' child, so its arguments reach runChildModeIfAsked before
  // gtest reads them.
  seam_test::runChildModeIfAsked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
