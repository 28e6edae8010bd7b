// The real seam's members for the last error, the error mode, standard
// handles, files, the clock, system messages, paths and the environment, each
// against the call itself.
#include "windows_api.h"

// clang-format off: must stay after windows_api.h
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "child.h"
#include "support.h"

namespace seam_test {
namespace {

using launcher::Handle;
namespace win = launcher::win;
using namespace std::string_literals;

// --- the last error ---

TEST(GetLastError, GivesTheThreadsValue) {
  ::SetLastError(0x12345678);
  // The value is set directly and read through the seam, first as a value other than 0, so a seam
  // that always gave 0 would fail.
  EXPECT_EQ(seam().GetLastError(), 0x12345678u);
  ::SetLastError(0);
  EXPECT_EQ(seam().GetLastError(), 0u);
}

TEST(SetLastError, SetsTheThreadsValue) {
  // The reverse direction: the value is set through the seam and read directly. Putting 0 back
  // afterwards leaves the thread's value cleared.
  seam().SetLastError(0x0BADF00D);
  EXPECT_EQ(::GetLastError(), 0x0BADF00Du);
  seam().SetLastError(0);
  EXPECT_EQ(::GetLastError(), 0u);
}

// --- process set-up and end ---

TEST(SetErrorMode, SetsTheModeGivenAndGivesThePreviousOne) {
  // Each call gives the mode that was in force before it. The seam must therefore return the mode
  // set directly here, and the next direct call must return the mode the seam set. Together they
  // check both halves of the member.
  const UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(seam().SetErrorMode(SEM_NOGPFAULTERRORBOX),
            static_cast<std::uint32_t>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(::SetErrorMode(SEM_FAILCRITICALERRORS), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
  EXPECT_EQ(seam().SetErrorMode(before), static_cast<std::uint32_t>(SEM_FAILCRITICALERRORS));
  // The mode saved at the start goes back through the seam and is confirmed with a direct read.
  EXPECT_EQ(::GetErrorMode(), before);
}

// --- standard handles, consoles, files ---

TEST(GetStdHandle, EachStreamGivesItsOwnHandle) {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD stream : streams) {
    // The streamed number names the stream in a failure message.
    EXPECT_EQ(seam().GetStdHandle(stream), ::GetStdHandle(stream)) << static_cast<int>(stream);
  }
  // The three differ here, so that one given for another shows.
  EXPECT_NE(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_NE(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
  EXPECT_NE(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
}

TEST(SetHandleInformation, ChangesTheFlagsInTheMaskAndNoOthers) {
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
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
    // Each row starts from both flags cleared, so after is exactly what the seam left. With mask 0
    // nothing changes even though flags names inherit. With the protect mask, only protect follows
    // flags, and the inherit bit in flags is ignored.
    ASSERT_TRUE(
        SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
    EXPECT_TRUE(seam().SetHandleInformation(event.get(), row.mask, row.flags));
    // handleFlags reads the flags back directly, not through the seam.
    EXPECT_EQ(handleFlags(event.get()), row.after);
  }
  // Set, then cleared: a call that reached no handle would pass the rows above
  // that leave no flag.
  ASSERT_TRUE(SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  // Clears a flag that was set, which a seam call that did nothing could not pass.
  EXPECT_TRUE(seam().SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(handleFlags(event.get()), 0u);
  // Protect-from-close has to be off before Owned closes the event, so it is cleared whatever the
  // rows left.
  ASSERT_TRUE(SetHandleInformation(event.get(), HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
}

TEST(SetHandleInformation, ReportsAFailure) {
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // release gives up ownership, so the handle is closed once here and not again by Owned. The
  // stale value is then handed to the seam.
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
  // Both calls start from error 0 on the same pipe end, so the seam's error is compared with the
  // one the direct call sets.
  EXPECT_FALSE(seam().GetConsoleMode(pipe.read.get(), &mode));
  const DWORD seamError = ::GetLastError();
  DWORD directMode = 0;
  ::SetLastError(0);
  EXPECT_FALSE(::GetConsoleMode(pipe.read.get(), &directMode));
  EXPECT_EQ(seamError, ::GetLastError());
}

TEST(ReadFile, TakesNoMoreThanTheRoomAndCountsWhatItRead) {
  Pipe pipe;
  writeBytes(pipe.write.get(), "0123456789");
  Guarded<char> room(4);
  std::uint32_t read = 0xA5A5A5A5;
  // A room of 4 against 10 bytes waiting: the seam must stop at 4, and the guard check shows
  // nothing was written past the room.
  ASSERT_TRUE(seam().ReadFile(pipe.read.get(), room.data(), room.room(), &read));
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(room.text(4), "0123");
  EXPECT_TRUE(room.guardIntact());

  // Fewer bytes than the room: the count is what was there.
  Guarded<char> large(100);
  read = 0xA5A5A5A5;
  ASSERT_TRUE(seam().ReadFile(pipe.read.get(), large.data(), large.room(), &read));
  // The rest of the pipe: 10 bytes written minus the 4 read before leaves 6.
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(large.text(6), "456789");
}

TEST(ReadFile, ReportsTheEndOfAPipeAsWindowsDoes) {
  Pipe pipe;
  // Closing the only write end makes the next read fail with a broken pipe instead of blocking.
  pipe.write.reset();
  char byte = 0;
  std::uint32_t read = 0xA5A5A5A5;
  ::SetLastError(0);
  EXPECT_FALSE(seam().ReadFile(pipe.read.get(), &byte, 1, &read));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_BROKEN_PIPE));
  // The count is written even on failure, and it is 0.
  EXPECT_EQ(read, 0u);
}

TEST(WriteFile, WritesTheBytesGivenAndCountsThem) {
  Pipe pipe;
  const char bytes[] = "abcdefgh";
  std::uint32_t written = 0xA5A5A5A5;
  // Only 5 of the array's bytes are given, so a seam that wrote the whole array would show in what
  // the pipe holds.
  ASSERT_TRUE(seam().WriteFile(pipe.write.get(), bytes, 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(readAvailable(pipe.read.get()), "abcde");

  ::SetLastError(0);
  // The read end of an anonymous pipe has no write access, so writing to it fails with
  // ERROR_ACCESS_DENIED.
  EXPECT_FALSE(seam().WriteFile(pipe.read.get(), bytes, 5, &written));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

// A pipe that does not wait takes only what fits in its buffer: the count
// that comes back is then less than the size given (Wine takes nothing).
TEST(WriteFile, CountsWhatAPipeThatDoesNotWaitTook) {
  const wchar_t* const name = L"\\\\.\\pipe\\seam-write-count";
  // A byte pipe in non-blocking mode with a 64-byte buffer each way, so a 4096-byte write cannot
  // all fit.
  Owned server(CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 64, 64,
                                0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
  // Opening the client end connects the pipe, so the server's write has somewhere to go.
  Owned client(CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(client.get(), INVALID_HANDLE_VALUE);
  const std::string bytes(4096, 'x');
  std::uint32_t written = 0xA5A5A5A5;
  ASSERT_TRUE(seam().WriteFile(server.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               &written));
  EXPECT_LT(written, bytes.size());
  // The count must equal what actually reached the client, so a seam that reported the size asked
  // for would fail here.
  EXPECT_EQ(written, readAvailable(client.get()).size());
}

TEST(CreateFileW, OpensTheNamedFileWithTheAccessGiven) {
  TempFile file(L"seam-create.txt", "content");
  Owned reading(reinterpret_cast<HANDLE>(seam().CreateFileW(u(file.name()), GENERIC_READ,
                                                            FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)));
  // Opened for reading only: the read gives the content, and a write through the same handle must
  // fail.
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
  // Overwrites the first byte, turning "content" into "Content". Both handles are closed before
  // the file is read back.
  EXPECT_TRUE(WriteFile(writing.get(), "C", 1, &count, nullptr));
  writing.reset();
  reading.reset();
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
    // The seam's handle holds the file with the row's sharing while two direct openings test it,
    // each of them sharing both ways. The reader opens only when the held handle shares reading,
    // and the writer only when it shares writing.
    Owned held(seam().CreateFileW(u(file.name()), GENERIC_READ | GENERIC_WRITE, row.share,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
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
  // OPEN_EXISTING on a missing name and CREATE_NEW on an existing file fail with different errors,
  // which shows the disposition reaches the call.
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
  // The same directory fails to open with FILE_ATTRIBUTE_NORMAL and opens with
  // FILE_FLAG_BACKUP_SEMANTICS, so the flags argument is passed on.
  EXPECT_EQ(seam().CreateFileW(u(L"seam-directory"), 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
            INVALID_HANDLE_VALUE);
  Owned directory(
      seam().CreateFileW(u(L"seam-directory"), 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  EXPECT_NE(directory.get(), INVALID_HANDLE_VALUE);
  directory.reset();
  // The directory handle is closed first, since the directory can't be removed while it is open.
  RemoveDirectoryW(L"seam-directory");

  // The null device, as the agent's input and error are opened.
  Owned null(seam().CreateFileW(u(L"NUL"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  ASSERT_NE(null.get(), INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(null.get(), "x", 1, &written, nullptr));
}

TEST(CloseHandle, ClosesTheHandleGivenAndReportsAFailure) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(isHandle(event));
  EXPECT_TRUE(seam().CloseHandle(event));
  EXPECT_FALSE(isHandle(event));
  ::SetLastError(0);
  // Closing the same value a second time fails with ERROR_INVALID_HANDLE, because it no longer
  // names a handle.
  EXPECT_FALSE(seam().CloseHandle(event));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// --- clock and zone (the zone's fields: TimeZoneThroughTheSeam) ---

TEST(GetSystemTimeAsFileTime, IsTheFileTimeOfNow) {
  FILETIME before, after;
  ::GetSystemTimeAsFileTime(&before);
  // The seam's reading is taken between two direct readings, so it must lie within them. ticks
  // joins the two 32-bit halves into one 64-bit count.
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

// Runs the direct call with a room of size units. It gives the count, the error only when the
// count is 0, and the text up to the count.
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row runs both ways with the same arguments, and each way gets a fresh room. The seam
    // must match the direct call in count, in error when the count is 0, and in text.
    const Message direct = directMessage(row.flags, row.id, row.language, row.size);
    Guarded<char16_t> buffer(row.size);
    ::SetLastError(0);
    const std::uint32_t count =
        seam().FormatMessageW(row.flags, row.id, row.language, buffer.data(), buffer.room());
    EXPECT_EQ(count, direct.count);
    EXPECT_EQ(count == 0 ? seam().GetLastError() : 0, direct.error);
    EXPECT_TRUE(buffer.text(count) == direct.text)
        << utf8({reinterpret_cast<const wchar_t*>(direct.text.data()), direct.text.size()});
    // The guard also covers the row with a room of 6, where the message is longer than the room.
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
  wchar_t buffer[32768];
  // The direct call's return value is the length it wrote, so it bounds the string built from the
  // buffer.
  return {buffer, ::GetModuleFileNameW(nullptr, buffer, 32768)};
}

TEST(GetModuleFileNameW, GivesThePathAndItsLength) {
  const std::wstring path = directModulePath();
  // Room for the path and its terminator: the seam gives the length without the terminator, and
  // the text compared includes it.
  Guarded<char16_t> buffer(path.size() + 1);
  EXPECT_EQ(seam().GetModuleFileNameW(buffer.data(), buffer.room()), path.size());
  EXPECT_EQ(buffer.text(path.size() + 1), u16(path) + u'\0');
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(GetModuleFileNameW, CutsThePathAtTheRoomGiven) {
  const std::wstring path = directModulePath();
  // The path must be longer than the room of 6 below, or nothing would be cut.
  ASSERT_GT(path.size(), 12u);
  Guarded<char16_t> buffer(6);
  ::SetLastError(0);
  // With 6 units of room, the count is the room itself, 6, and the error is
  // ERROR_INSUFFICIENT_BUFFER. Only the first 5 units are compared with the path.
  EXPECT_EQ(seam().GetModuleFileNameW(buffer.data(), buffer.room()), 6u);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer.text(5), u16(path.substr(0, 5)));
  EXPECT_TRUE(buffer.guardIntact());
}

TEST(GetSystemDirectoryW, GivesTheDirectoryOrTheRoomItNeeds) {
  wchar_t direct[MAX_PATH + 1];
  const UINT length = ::GetSystemDirectoryW(direct, MAX_PATH + 1);
  // More than 4 so that length - 2 below is a room that is too small and still positive.
  ASSERT_GT(length, 4u);
  Guarded<char16_t> buffer(length + 1);
  EXPECT_EQ(seam().GetSystemDirectoryW(buffer.data(), buffer.room()), length);
  EXPECT_EQ(buffer.text(length + 1), u16({direct, length}) + u'\0');
  EXPECT_TRUE(buffer.guardIntact());

  Guarded<char16_t> small(length - 2);
  // A room of length - 2 is too small: the seam writes no text and gives the room needed with the
  // terminator, length + 1.
  EXPECT_EQ(seam().GetSystemDirectoryW(small.data(), small.room()), length + 1);
  EXPECT_TRUE(small.guardIntact());
}

// --- files and links ---

struct FileEntry {
  const wchar_t* name;
  bool exists;
};

TEST(GetFileAttributesExW, GivesTheAttributesOfEachKindOfName) {
  TempFile file(L"seam-attributes.txt", "x");
  ASSERT_TRUE(CreateDirectoryW(L"seam-attributes", nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  // The file is made read-only, so its attributes differ from the directory's and from a plain
  // file's.
  ASSERT_TRUE(SetFileAttributesW(file.name(), FILE_ATTRIBUTE_READONLY));
  const FileEntry rows[] = {
      {file.name(), true}, {L"seam-attributes", true}, {L"seam-missing.txt", false}};
  for (const FileEntry& row : rows) {
    SCOPED_TRACE(utf8(row.name));
    WIN32_FILE_ATTRIBUTE_DATA direct{};
    ::SetLastError(0);
    const BOOL found = ::GetFileAttributesExW(row.name, GetFileExInfoStandard, &direct);
    const DWORD directError = ::GetLastError();
    // ASSERT, so a name that does not turn out as the row expects stops the test instead of
    // comparing unrelated results.
    ASSERT_EQ(found != FALSE, row.exists);

    win::WIN32_FILE_ATTRIBUTE_DATA data;
    data.dwFileAttributes = 0xA5A5A5A5;
    ::SetLastError(0);
    EXPECT_EQ(seam().GetFileAttributesExW(u(row.name), &data), row.exists);
    if (row.exists) {
      // For a name that exists the attributes are compared; for the missing one, the error.
      EXPECT_EQ(data.dwFileAttributes, direct.dwFileAttributes);
    } else {
      EXPECT_EQ(seam().GetLastError(), directError);
    }
  }
  // Read-only files can't be deleted, so the attribute is cleared before the test ends.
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
    // The direct search is only for comparison and is closed at once.
    if (row.exists) ::FindClose(directSearch);

    win::WIN32_FIND_DATAW entry;
    entry.dwFileAttributes = 0xA5A5A5A5;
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
    // Besides the attributes, dwReserved0 is compared, a second field the seam must carry over
    // from the call.
    EXPECT_EQ(entry.dwReserved0, direct.dwReserved0);
    // The handle is the search's: it goes on to the next entry, here none.
    WIN32_FIND_DATAW next{};
    ::SetLastError(0);
    // The name has no wildcard, so the search has one entry and the next call ends it with
    // ERROR_NO_MORE_FILES. That works only when the seam gave a real search handle.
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
  // A search opened directly is ended through the seam. INVALID_HANDLE_VALUE names no search, so
  // that call must fail.
  EXPECT_TRUE(seam().FindClose(search));
  ::SetLastError(0);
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
    // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens both the file and the directory, so one loop
    // covers both.
    Owned handle(CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_NE(handle.get(), INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION direct{};
    ASSERT_TRUE(::GetFileInformationByHandle(handle.get(), &direct));
    win::BY_HANDLE_FILE_INFORMATION information;
    information.dwFileAttributes = 0xA5A5A5A5;
    // The handle comes from a direct opening, so only the seam's reading of it is tested.
    EXPECT_TRUE(seam().GetFileInformationByHandle(handle.get(), &information));
    EXPECT_EQ(information.dwFileAttributes, direct.dwFileAttributes);
  }
  ::SetLastError(0);
  win::BY_HANDLE_FILE_INFORMATION information;
  EXPECT_FALSE(seam().GetFileInformationByHandle(INVALID_HANDLE_VALUE, &information));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  SetFileAttributesW(file.name(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(L"seam-information");
}

// --- environment ---

TEST(GetEnvironmentVariableW, GivesTheValueOrTheRoomItNeeds) {
  // The value holds a non-ASCII unit, so it must come through as UTF-16 units unchanged.
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_VARIABLE", L"value-\u00e9"));
  const std::u16string value = u"value-\u00e9";
  Guarded<char16_t> buffer(value.size() + 1);
  // With room for the value and its terminator, the seam gives the length without the terminator
  // and writes the terminator.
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
  // The full buffer is used again; an unset name gives 0 and ERROR_ENVVAR_NOT_FOUND.
  EXPECT_EQ(seam().GetEnvironmentVariableW(u"SEAM_UNSET", buffer.data(), buffer.room()), 0u);
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_ENVVAR_NOT_FOUND));
  // A null value deletes the variable.
  SetEnvironmentVariableW(L"SEAM_VARIABLE", nullptr);
}

// The block up to its final empty entry.
std::u16string blockText(const char16_t* block) {
  const char16_t* end = block;
  while (*end != 0) end += std::char_traits<char16_t>::length(end) + 1;
  return {block, static_cast<std::size_t>(end - block)};
}

TEST(GetEnvironmentStringsW, GivesTheProcesssBlock) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"SEAM_BLOCK", L"in-the-block"));
  wchar_t* direct = ::GetEnvironmentStringsW();
  // Both blocks are taken after the variable is set, so each must hold it. Each block is freed
  // after the comparison.
  char16_t* block = seam().GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(blockText(block) == blockText(u(direct)));
  EXPECT_NE(blockText(block).find(u"SEAM_BLOCK=in-the-block"), std::u16string::npos);
  ::FreeEnvironmentStringsW(direct);
  ::FreeEnvironmentStringsW(reinterpret_cast<wchar_t*>(block));
  SetEnvironmentVariableW(L"SEAM_BLOCK", nullptr);
}

TEST(FreeEnvironmentStringsW, FreesTheBlockGivenAndRefusesWhatIsNone) {
  // A block just taken must be accepted.
  EXPECT_TRUE(seam().FreeEnvironmentStringsW(u(::GetEnvironmentStringsW())));
  // What is no block is refused, as the call refuses it: Wine's heap checks
  // the pointer it is given (Windows' may not, so this holds under Wine).
  char16_t notABlock[4] = {u'a', 0, 0, 0};
  ::SetLastError(0);
  // The direct result and its error come first, and the seam must give the same result and error
  // for the same pointer.
  const BOOL directResult = ::FreeEnvironmentStringsW(reinterpret_cast<wchar_t*>(notABlock));
  const DWORD directError = ::GetLastError();
  ::SetLastError(0);
  EXPECT_EQ(seam().FreeEnvironmentStringsW(notABlock), directResult != FALSE);
  EXPECT_EQ(seam().GetLastError(), directError);
}

}  // namespace
}  // namespace seam_test
