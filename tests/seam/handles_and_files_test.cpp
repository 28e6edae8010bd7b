// The real seam's members for standard handles, files and links, each against
// the call itself (the console's own: console_test.cpp).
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

using launcher::Handle;
namespace win = launcher::win;

// --- standard handles, consoles, files ---

TEST(GetStdHandle, EachStreamGivesItsOwnHandle) {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD stream : streams) {
    EXPECT_EQ(seam().GetStdHandle(stream), ::GetStdHandle(stream)) << static_cast<int>(stream);
  }
  // The three differ here, so that one given for another shows.
  EXPECT_NE(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE));
  EXPECT_NE(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
  EXPECT_NE(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
}

// Each row starts from a handle with both flags cleared, so its after value is the whole result.
// In the third row the mask holds only PROTECT_FROM_CLOSE, so the INHERIT in flags is left out and
// only PROTECT_FROM_CLOSE comes back.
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
    // Clearing both flags directly before each row keeps one row's result out of the next, such as
    // the PROTECT_FROM_CLOSE that the third row leaves set.
    ASSERT_TRUE(
        SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT | HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
    EXPECT_TRUE(seam().SetHandleInformation(event.get(), row.mask, row.flags));
    EXPECT_EQ(handleFlags(event.get()), row.after);
  }
  // Set, then cleared: a call that reached no handle would pass the rows above
  // that leave no flag.
  ASSERT_TRUE(SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  // Starting from INHERIT set, a seam call that changed nothing would leave INHERIT set and fail
  // the check below.
  EXPECT_TRUE(seam().SetHandleInformation(event.get(), HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(handleFlags(event.get()), 0u);
  ASSERT_TRUE(SetHandleInformation(event.get(), HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
}

TEST(SetHandleInformation, ReportsAFailure) {
  Owned event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // release takes the handle from its owner, so the value stays in hand after CloseHandle and is
  // not closed a second time when the test ends.
  const HANDLE closed = event.release();
  CloseHandle(closed);
  ::SetLastError(0);
  // SetLastError(0) before the call means ERROR_INVALID_HANDLE can come only from this failure,
  // read back through the seam's own GetLastError.
  EXPECT_FALSE(seam().SetHandleInformation(closed, HANDLE_FLAG_INHERIT, 0));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// No fixed error code is expected: the seam's call must leave the same one as a direct call on the
// same pipe.
TEST(GetConsoleMode, FailsOnAPipe) {
  Pipe pipe;
  std::uint32_t mode = 0xA5A5A5A5;
  ::SetLastError(0);
  EXPECT_FALSE(seam().GetConsoleMode(pipe.read.get(), &mode));
  const DWORD seamError = ::GetLastError();
  DWORD directMode = 0;
  ::SetLastError(0);
  EXPECT_FALSE(::GetConsoleMode(pipe.read.get(), &directMode));
  EXPECT_EQ(seamError, ::GetLastError());
}

// Ten bytes wait in the pipe: a four-byte room takes 0123, and a second read into a room of 100
// takes the six left, 456789.
TEST(ReadFile, TakesNoMoreThanTheRoomAndCountsWhatItRead) {
  Pipe pipe;
  writeBytes(pipe.write.get(), "0123456789");
  Guarded<char> room(4);
  // The count starts at a value no read gives here, so a call that never writes it cannot pass.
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

// With the write end gone and nothing written, the read finds no writer and must fail with
// ERROR_BROKEN_PIPE.
TEST(ReadFile, ReportsTheEndOfAPipeAsWindowsDoes) {
  Pipe pipe;
  pipe.write.reset();
  char byte = 0;
  std::uint32_t read = 0xA5A5A5A5;
  ::SetLastError(0);
  EXPECT_FALSE(seam().ReadFile(pipe.read.get(), &byte, 1, &read));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_BROKEN_PIPE));
  // The count held a marker before the call, so 0 here shows the failing call still wrote it.
  EXPECT_EQ(read, 0u);
}

TEST(WriteFile, WritesTheBytesGivenAndCountsThem) {
  Pipe pipe;
  const char bytes[] = "abcdefgh";
  std::uint32_t written = 0xA5A5A5A5;
  ASSERT_TRUE(seam().WriteFile(pipe.write.get(), bytes, 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(readAvailable(pipe.read.get()), "abcde");

  ::SetLastError(0);
  // The read end of the pipe takes no writing, so the call must fail with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(seam().WriteFile(pipe.read.get(), bytes, 5, &written));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
}

// A pipe that does not wait takes only what fits in its buffer: the count
// that comes back is then less than the size given (Wine takes nothing).
TEST(WriteFile, CountsWhatAPipeThatDoesNotWaitTook) {
  const wchar_t* const name = L"\\\\.\\pipe\\seam-write-count";
  // One instance with 64-byte buffers, in byte mode and not waiting, so the 4096 bytes written
  // below cannot all fit.
  Owned server(CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 64, 64,
                                0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
  // A connected client is needed for the server's write to go anywhere, and it is where the taken
  // bytes are read back.
  Owned client(CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(client.get(), INVALID_HANDLE_VALUE);
  const std::string bytes(4096, 'x');
  std::uint32_t written = 0xA5A5A5A5;
  ASSERT_TRUE(seam().WriteFile(server.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               &written));
  // The count must be below 4096 and equal to what the client can read, so it counts the bytes
  // taken and not the bytes offered.
  EXPECT_LT(written, bytes.size());
  EXPECT_EQ(written, readAvailable(client.get()).size());
}

TEST(CreateFileW, OpensTheNamedFileWithTheAccessGiven) {
  TempFile file(L"seam-create.txt", "content");
  // Opened for reading only, the seam's handle must read the seven bytes and refuse a write.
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

  // A second handle for writing alone: its read fails, and its one-byte write at offset 0 turns
  // the first letter into C, giving Content.
  Owned writing(seam().CreateFileW(u(file.name()), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL));
  ASSERT_NE(writing.get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ReadFile(writing.get(), buffer, sizeof buffer, &count, nullptr));
  EXPECT_TRUE(WriteFile(writing.get(), "C", 1, &count, nullptr));
  writing.reset();
  reading.reset();
  EXPECT_EQ(fileContent(file.name()), "Content");
}

// The seam's handle holds the file with the row's share mode; a second reader opens only where
// FILE_SHARE_READ is in it, and a second writer only where FILE_SHARE_WRITE is.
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
    // Held with both accesses, while the other openers share both, so whether they open turns only
    // on row.share.
    Owned held(seam().CreateFileW(u(file.name()), GENERIC_READ | GENERIC_WRITE, row.share,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    // Reader and writer, like held, belong to this row only; a row with a narrow share would
    // otherwise block the rows after it.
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
  // OPEN_EXISTING on a name that does not exist fails with ERROR_FILE_NOT_FOUND; CREATE_NEW on the
  // file that does exist fails with ERROR_FILE_EXISTS.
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
  // Access and share are 0 in both calls, so the flag alone tells the failure from the success.
  EXPECT_EQ(seam().CreateFileW(u(L"seam-directory"), 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
            INVALID_HANDLE_VALUE);
  Owned directory(
      seam().CreateFileW(u(L"seam-directory"), 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  EXPECT_NE(directory.get(), INVALID_HANDLE_VALUE);
  // Closed before the removal: opened with share 0, the directory could not be deleted while this
  // handle stayed open.
  directory.reset();
  RemoveDirectoryW(L"seam-directory");

  // The null device, as the agent's input and error are opened.
  Owned null(seam().CreateFileW(u(L"NUL"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  ASSERT_NE(null.get(), INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(null.get(), "x", 1, &written, nullptr));
}

// A bare handle, not an owner, since the seam closes it; closing the same value again must then
// fail with ERROR_INVALID_HANDLE.
TEST(CloseHandle, ClosesTheHandleGivenAndReportsAFailure) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(isHandle(event));
  EXPECT_TRUE(seam().CloseHandle(event));
  EXPECT_FALSE(isHandle(event));
  ::SetLastError(0);
  EXPECT_FALSE(seam().CloseHandle(event));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

// --- files and links ---

// A read-only file `<stem>.txt` and a directory `<stem>`, removed at the end:
// two kinds of name whose attributes differ from a plain file's.
class FileAndDirectory {
 public:
  // The directory may already exist; only another failure of CreateDirectoryW fails the
  // constructor's check.
  explicit FileAndDirectory(const std::wstring& stem)
      : file_((stem + L".txt").c_str(), "x"), directory_(stem) {
    EXPECT_TRUE(SetFileAttributesW(file_.name(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CreateDirectoryW(directory_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  // Clears the read-only flag before the members' own destructors run, since Windows refuses to
  // delete a read-only file; the directory is removed here, as no member removes it.
  ~FileAndDirectory() {
    SetFileAttributesW(file_.name(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(directory_.c_str());
  }
  const wchar_t* file() const { return file_.name(); }
  const wchar_t* directory() const { return directory_.c_str(); }

 private:
  TempFile file_;
  std::wstring directory_;
};

struct FileEntry {
  const wchar_t* name;
  bool exists;
};

// Each name's direct result is checked against the row first, then the seam's: equal attributes
// for a name that exists, the same error for one that does not.
TEST(GetFileAttributesExW, GivesTheAttributesOfEachKindOfName) {
  const FileAndDirectory names(L"seam-attributes");
  const FileEntry rows[] = {
      {names.file(), true}, {names.directory(), true}, {L"seam-missing.txt", false}};
  for (const FileEntry& row : rows) {
    SCOPED_TRACE(utf8(row.name));
    WIN32_FILE_ATTRIBUTE_DATA direct{};
    ::SetLastError(0);
    const BOOL found = ::GetFileAttributesExW(row.name, GetFileExInfoStandard, &direct);
    const DWORD directError = ::GetLastError();
    ASSERT_EQ(found != FALSE, row.exists);

    win::WIN32_FILE_ATTRIBUTE_DATA data;
    // A marker in the attributes, so a structure the seam left untouched cannot match.
    data.dwFileAttributes = 0xA5A5A5A5;
    ::SetLastError(0);
    EXPECT_EQ(seam().GetFileAttributesExW(u(row.name), &data), row.exists);
    if (row.exists) {
      EXPECT_EQ(data.dwFileAttributes, direct.dwFileAttributes);
    } else {
      EXPECT_EQ(seam().GetLastError(), directError);
    }
  }
}

// As in the attributes test, but the seam must also return a live search handle; the direct search
// is closed at once and only its entry and error are kept.
TEST(FindFirstFileW, GivesTheEntryAndAHandleForTheSearch) {
  const FileAndDirectory names(L"seam-find");
  const FileEntry rows[] = {
      {names.file(), true}, {names.directory(), true}, {L"seam-missing.txt", false}};
  for (const FileEntry& row : rows) {
    SCOPED_TRACE(utf8(row.name));
    WIN32_FIND_DATAW direct{};
    ::SetLastError(0);
    const HANDLE directSearch = ::FindFirstFileW(row.name, &direct);
    const DWORD directError = ::GetLastError();
    ASSERT_EQ(directSearch != INVALID_HANDLE_VALUE, row.exists);
    if (row.exists) ::FindClose(directSearch);

    win::WIN32_FIND_DATAW entry;
    // Both the first field and a later one start with a marker and are compared, so an entry
    // filled only in part shows.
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
    EXPECT_EQ(entry.dwReserved0, direct.dwReserved0);
    // The handle is the search's: it goes on to the next entry, here none.
    WIN32_FIND_DATAW next{};
    ::SetLastError(0);
    EXPECT_FALSE(FindNextFileW(search, &next));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(::FindClose(search));
  }
}

// The search is opened directly and ended through the seam; INVALID_HANDLE_VALUE, which names no
// search, must fail with ERROR_INVALID_HANDLE.
TEST(FindClose, EndsTheSearchGivenAndReportsAFailure) {
  TempFile file(L"seam-find-close.txt", "x");
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(file.name(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(seam().FindClose(search));
  ::SetLastError(0);
  EXPECT_FALSE(seam().FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

TEST(GetFileInformationByHandle, GivesTheAttributesOfTheHandlesFile) {
  const FileAndDirectory names(L"seam-information");
  for (const wchar_t* name : {names.file(), names.directory()}) {
    SCOPED_TRACE(utf8(name));
    // Access 0 and FILE_FLAG_BACKUP_SEMANTICS let one call open the file and the directory alike
    // for the query.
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
  EXPECT_FALSE(seam().GetFileInformationByHandle(INVALID_HANDLE_VALUE, &information));
  EXPECT_EQ(seam().GetLastError(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace seam_test
