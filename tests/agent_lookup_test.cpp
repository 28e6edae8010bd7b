#include "agent_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_windows.h"

namespace launcher {
namespace {

using testing::FakeWindows;
using testing::narrow;
using testing::wide;

constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kDirectory = win::FILE_ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t kReparse = win::FILE_ATTRIBUTE_REPARSE_POINT;
constexpr std::uint32_t kSymlink = win::IO_REPARSE_TAG_SYMLINK;
constexpr std::uint32_t kMountPoint = win::IO_REPARSE_TAG_MOUNT_POINT;
constexpr std::uint32_t kOtherTag = 0x80000017;  // IO_REPARSE_TAG_WOF

constexpr const char* kAgentExe = R"(C:\Tools\vemra-saml.exe)";

std::string textOf(FakeWindows& fake, const Failure& failure) {
  return failure ? failure.text(fake) : "";
}

// --- executable path query ---

TEST(ExecutablePath, ReadsTheModulePath) {
  FakeWindows fake;
  fake.moduleFileName = wide("Z:\\tmp\\Caf\xC3\xA9 \xF0\x9F\x98\x80\\launcher.exe");
  const Result<std::string> ex = executablePath(fake);
  EXPECT_FALSE(ex.err);
  EXPECT_EQ(ex.value, "Z:\\tmp\\Caf\xC3\xA9 \xF0\x9F\x98\x80\\launcher.exe");
}

TEST(ExecutablePath, GrowsByTheStepUntilThePathFits) {
  struct Case {
    std::size_t length;
    std::vector<std::uint32_t> sizes;
  };
  const Case cases[] = {
      {1023, {1024}},
      {1024, {1024, 2048}},  // a count equal to the size means the path was cut
      {3000, {1024, 2048, 3072}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    FakeWindows fake;
    std::u16string path = u"C:\\";
    path.resize(c.length - 4, u'x');
    path += u"\\a.e";
    fake.moduleFileName = path;
    std::vector<std::uint32_t> sizes;
    fake.onGetModuleFileNameW = [&](char16_t* buffer, std::uint32_t size) -> std::uint32_t {
      sizes.push_back(size);
      // As Windows does: as much as fits and a zero; the count is then the size.
      const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
      std::copy_n(path.begin(), copied, buffer);
      buffer[copied] = u'\0';
      return path.size() >= size ? size : static_cast<std::uint32_t>(copied);
    };
    const Result<std::string> ex = executablePath(fake);
    EXPECT_FALSE(ex.err);
    EXPECT_EQ(ex.value, narrow(path));
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST(ExecutablePath, EndsAtTheFirstZeroUnit) {
  FakeWindows fake;
  fake.onGetModuleFileNameW = [](char16_t* buffer, std::uint32_t) -> std::uint32_t {
    const std::u16string answer(u"C:\\a.exe\0junk", 13);
    std::copy(answer.begin(), answer.end(), buffer);
    return 13;
  };
  EXPECT_EQ(executablePath(fake).value, R"(C:\a.exe)");
}

TEST(ExecutablePath, FailureIsTheBareErrorNumber) {
  struct Case {
    std::uint32_t lastError;
    const char* text;
  };
  // The stand-in has no message texts, so a system error shows its number.
  const Case cases[] = {{5, "winapi error #5"}, {0, "invalid argument"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastError);
    FakeWindows fake;  // its stale last error must not show
    fake.onGetModuleFileNameW = [&](char16_t*, std::uint32_t) {
      return fake.fail(c.lastError, 0u);
    };
    const Result<std::string> ex = executablePath(fake);
    EXPECT_EQ(textOf(fake, ex.err), c.text);
    EXPECT_EQ(fake.count("GetModuleFileNameW"), 1u);
  }
}

// --- extension list ---

TEST(ExtensionList, FromPathext) {
  struct Case {
    const char* pathext;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"", {".com", ".exe", ".bat", ".cmd"}},
      {".COM;.EXE;.BAT;.CMD;.VBS;.JS", {".com", ".exe", ".bat", ".cmd", ".vbs", ".js"}},
      {"EXE;;.Cmd", {".exe", ".cmd"}},
      {" .EXE", {". .exe"}},  // not trimmed
      {".ExE;exe", {".exe", ".exe"}},
      {";", {}},
      {";;;", {}},
      {".", {"."}},
      {"x;", {".x"}},
      {"..A", {"..a"}},
      {"a.B", {".a.b"}},
      {".a b;\t.C", {".a b", ".\t.c"}},
      // Letters outside ASCII take their simple lower case.
      {".\xC3\x89XE", {".\xC3\xA9xe"}},              // É
      {".\xCE\xA3\xCE\xA3", {".\xCF\x83\xCF\x83"}},  // ΣΣ: never the final sigma
      {".\xC4\xB0", {".i"}},                         // İ: to plain i, no dot above
      {".\xE1\xB2\x90", {".\xE1\xB2\x90"}},          // U+1C90: no capital before Unicode 11
      {".\xF0\x90\x90\x80", {".\xF0\x90\x90\xA8"}},  // U+10400 Deseret, outside the BMP
      {".\xEF\xBC\xA1;\xE2\x84\xAA", {".\xEF\xBD\x81", ".k"}},  // fullwidth A; Kelvin sign
      // The mapping holds beyond letters too: circled A, Roman numeral one.
      {".\xE2\x92\xB6\xE2\x85\xA0", {".\xE2\x93\x90\xE2\x85\xB0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathext);
    EXPECT_EQ(extensionList(c.pathext), c.list);
  }
}

// --- existence test ---

struct ExistenceCase {
  const char* name;
  std::function<void(FakeWindows&)> arrange;
  const char* failure;  // "" when the test passes
  std::vector<std::string> calls;
};

const std::u16string kPath = u"C:\\Tools\\vemra-saml.exe";
constexpr const char* kPathText = R"(C:\Tools\vemra-saml.exe)";

// The link target's attributes, read through the handle opened on the link.
std::function<void(FakeWindows&)> link(std::uint32_t ownAttributes, std::uint32_t tag,
                                       std::uint32_t targetAttributes) {
  return [=](FakeWindows& fake) {
    fake.files[kPath] = {ownAttributes, tag};
    fake.onGetFileInformationByHandle = [=](Handle, win::BY_HANDLE_FILE_INFORMATION* info) {
      info->dwFileAttributes = targetAttributes;
      return true;
    };
  };
}

const std::vector<std::string> kLinkCalls = {
    "GetFileAttributesExW",       "FindFirstFileW", "FindClose", "CreateFileW",
    "GetFileInformationByHandle", "CloseHandle"};

const ExistenceCase kExistenceCases[] = {
    {"plain file",
     [](FakeWindows& f) { f.files[kPath] = {kArchive}; },
     "",
     {"GetFileAttributesExW"}},
    {"normal file",
     [](FakeWindows& f) { f.files[kPath] = {win::FILE_ATTRIBUTE_NORMAL}; },
     "",
     {"GetFileAttributesExW"}},
    {"directory",
     [](FakeWindows& f) { f.files[kPath] = {kDirectory}; },
     "permission denied",
     {"GetFileAttributesExW"}},
    {"missing",
     [](FakeWindows&) {},
     R"(FindFirstFile C:\Tools\vemra-saml.exe: winapi error #2)",
     {"GetFileAttributesExW", "FindFirstFileW"}},
    {"invalid name",
     [](FakeWindows& f) {
       f.onGetFileAttributesExW = [&f](const char16_t*, win::WIN32_FILE_ATTRIBUTE_DATA*) {
         return f.fail(win::ERROR_INVALID_NAME, false);
       };
     },
     R"(GetFileAttributesEx C:\Tools\vemra-saml.exe: winapi error #123)",
     {"GetFileAttributesExW"}},
    {"in use: the directory entry answers",
     [](FakeWindows& f) {
       f.files[kPath] = {kArchive};
       f.onGetFileAttributesExW = [&f](const char16_t*, win::WIN32_FILE_ATTRIBUTE_DATA*) {
         return f.fail(32, false);  // ERROR_SHARING_VIOLATION
       };
     },
     "",
     {"GetFileAttributesExW", "FindFirstFileW", "FindClose"}},
    {"in use, a directory",
     [](FakeWindows& f) {
       f.files[kPath] = {kDirectory};
       f.onGetFileAttributesExW = [&f](const char16_t*, win::WIN32_FILE_ATTRIBUTE_DATA*) {
         return f.fail(32, false);
       };
     },
     "permission denied",
     {"GetFileAttributesExW", "FindFirstFileW", "FindClose"}},
    {"failure without a last error",
     [](FakeWindows& f) {
       f.onFindFirstFileW = [&f](const char16_t*, win::WIN32_FIND_DATAW*) {
         return f.fail(0, win::INVALID_HANDLE_VALUE);
       };
     },
     R"(FindFirstFile C:\Tools\vemra-saml.exe: invalid argument)",
     {"GetFileAttributesExW", "FindFirstFileW"}},
    // Wine shows a dangling link so.
    {"dangling link, no entry",
     [](FakeWindows& f) {
       f.onFindFirstFileW = [&f](const char16_t*, win::WIN32_FIND_DATAW*) {
         return f.fail(18, win::INVALID_HANDLE_VALUE);  // ERROR_NO_MORE_FILES
       };
     },
     R"(FindFirstFile C:\Tools\vemra-saml.exe: winapi error #18)",
     {"GetFileAttributesExW", "FindFirstFileW"}},
    {"symlink to a file", link(kArchive | kReparse, kSymlink, kArchive), "", kLinkCalls},
    {"symlink to a directory", link(kArchive | kReparse, kSymlink, kDirectory), "permission denied",
     kLinkCalls},
    // The target's attributes replace the link's own.
    {"directory symlink to a file", link(kDirectory | kReparse, kSymlink, kArchive), "",
     kLinkCalls},
    {"mount point to a directory", link(kDirectory | kReparse, kMountPoint, kDirectory),
     "permission denied", kLinkCalls},
    {"mount point to a file", link(kDirectory | kReparse, kMountPoint, kArchive), "", kLinkCalls},
    {"other tag, a file",
     link(kArchive | kReparse, kOtherTag, kDirectory),
     "",
     {"GetFileAttributesExW", "FindFirstFileW", "FindClose"}},
    {"other tag, a directory",
     link(kDirectory | kReparse, kOtherTag, kArchive),
     "permission denied",
     {"GetFileAttributesExW", "FindFirstFileW", "FindClose"}},
    // Wine shows a link to a directory with tag 0.
    {"tag 0, a directory",
     link(kDirectory | kReparse, 0, kArchive),
     "permission denied",
     {"GetFileAttributesExW", "FindFirstFileW", "FindClose"}},
    {"dangling symlink",
     [](FakeWindows& f) {
       f.files[kPath] = {kArchive | kReparse, kSymlink};
       f.onCreateFileW = [&f](const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) {
         return f.fail(win::ERROR_FILE_NOT_FOUND, win::INVALID_HANDLE_VALUE);
       };
     },
     R"(CreateFile C:\Tools\vemra-saml.exe: winapi error #2)",
     {"GetFileAttributesExW", "FindFirstFileW", "FindClose", "CreateFileW"}},
    {"link whose target cannot be read",
     [](FakeWindows& f) {
       f.files[kPath] = {kArchive | kReparse, kSymlink};
       f.onGetFileInformationByHandle = [&f](Handle, win::BY_HANDLE_FILE_INFORMATION*) {
         return f.fail(win::ERROR_ACCESS_DENIED, false);
       };
     },
     R"(GetFileInformationByHandle C:\Tools\vemra-saml.exe: winapi error #5)", kLinkCalls},
    {"link whose target cannot be read, no last error",
     [](FakeWindows& f) {
       f.files[kPath] = {kArchive | kReparse, kSymlink};
       f.onGetFileInformationByHandle = [&f](Handle, win::BY_HANDLE_FILE_INFORMATION*) {
         return f.fail(0, false);
       };
     },
     R"(GetFileInformationByHandle C:\Tools\vemra-saml.exe: invalid argument)", kLinkCalls},
};

TEST(ExistenceTest, Branches) {
  for (const ExistenceCase& c : kExistenceCases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    c.arrange(fake);
    const Failure failure = existenceTest(fake, kPathText);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(textOf(fake, failure), c.failure);
    // Every search and every handle opened on a link is closed again.
    EXPECT_EQ(fake.openHandles(), (std::vector<std::string>{"stdin", "stdout", "stderr"}));
  }
}

TEST(ExistenceTest, FollowsALinkWithoutAccessOrSharing) {
  FakeWindows fake;
  fake.files[kPath] = {kArchive | kReparse, kSymlink};
  std::vector<std::uint32_t> arguments;
  std::u16string opened;
  fake.onCreateFileW = [&](const char16_t* name, std::uint32_t access, std::uint32_t share,
                           std::uint32_t disposition, std::uint32_t flags) {
    opened = name;
    arguments = {access, share, disposition, flags};
    return fake.makeHandle("link");
  };
  fake.onGetFileInformationByHandle = [](Handle, win::BY_HANDLE_FILE_INFORMATION* info) {
    info->dwFileAttributes = kArchive;
    return true;
  };
  EXPECT_FALSE(existenceTest(fake, kPathText));
  EXPECT_EQ(opened, kPath);
  EXPECT_EQ(arguments, (std::vector<std::uint32_t>{0, 0, win::OPEN_EXISTING,
                                                   win::FILE_FLAG_BACKUP_SEMANTICS}));
  EXPECT_EQ(fake.closed, (std::vector<std::string>{"find:" + narrow(kPath), "link"}));
}

std::string pathOfLength(std::size_t size) {
  std::string path = R"(C:\Tools\)";
  path.resize(size - 4, 'a');
  return path + ".exe";
}

TEST(ExistenceTest, LongPathsAreQueriedInTheExtendedForm) {
  struct Case {
    std::size_t length;
    bool extended;
  };
  for (const Case c : {Case{247, false}, Case{248, true}, Case{600, true}}) {
    SCOPED_TRACE(c.length);
    const std::string path = pathOfLength(c.length);
    const std::u16string queried = wide(c.extended ? R"(\\?\)" + path : path);
    FakeWindows fake;
    fake.files[queried] = {kArchive | kReparse, kSymlink};
    std::vector<std::u16string> names;
    fake.onGetFileAttributesExW = [&](const char16_t* name, win::WIN32_FILE_ATTRIBUTE_DATA*) {
      names.push_back(name);
      return fake.fail(win::ERROR_FILE_NOT_FOUND, false);
    };
    fake.onCreateFileW = [&](const char16_t* name, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t) {
      names.push_back(name);
      return fake.fail(win::ERROR_ACCESS_DENIED, win::INVALID_HANDLE_VALUE);
    };
    // FindFirstFileW finds the entry only under the form queried.
    const Failure failure = existenceTest(fake, path);
    EXPECT_EQ(names, (std::vector<std::u16string>{queried, queried}));
    // The failure names the path as given, never the extended form.
    EXPECT_EQ(textOf(fake, failure), "CreateFile " + path + ": winapi error #5");
  }
}

TEST(ExistenceTest, InvalidNameInTheExtendedFormNamesThePathAsGiven) {
  const std::string path = pathOfLength(300);
  FakeWindows fake;
  fake.onGetFileAttributesExW = [&](const char16_t*, win::WIN32_FILE_ATTRIBUTE_DATA*) {
    return fake.fail(win::ERROR_INVALID_NAME, false);
  };
  EXPECT_EQ(textOf(fake, existenceTest(fake, path)),
            "GetFileAttributesEx " + path + ": winapi error #123");
}

// --- agent lookup ---

// Records the paths asked about, in order, and answers from `files`.
void recordQueries(FakeWindows& fake, std::vector<std::string>& paths) {
  fake.onGetFileAttributesExW = [&fake, &paths](const char16_t* name,
                                                win::WIN32_FILE_ATTRIBUTE_DATA* data) {
    paths.push_back(narrow(name));
    const auto found = fake.files.find(name);
    if (found == fake.files.end()) return fake.fail(win::ERROR_FILE_NOT_FOUND, false);
    data->dwFileAttributes = found->second.attributes;
    return true;
  };
}

struct LookupCase {
  const char* name;
  std::vector<std::u16string> environment;
  std::vector<std::pair<const char*, std::uint32_t>> files;  // name beside the launcher
  const char* found;                                         // "" when the lookup fails
  const char* failure;
  std::vector<const char*> queried;  // names asked about, in order
};

const LookupCase kLookupCases[] = {
    {"the agent itself",
     {},
     {{"vemra-saml.exe", kArchive}, {"vemra-saml.exe.com", kArchive}},
     "vemra-saml.exe",
     "",
     {"vemra-saml.exe"}},
    {"first extension that exists",
     {},
     {{"vemra-saml.exe.com", kArchive}, {"vemra-saml.exe.exe", kArchive}},
     "vemra-saml.exe.com",
     "",
     {"vemra-saml.exe", "vemra-saml.exe.com"}},
    {"a directory passed over",
     {},
     {{"vemra-saml.exe", kDirectory}, {"vemra-saml.exe.exe", kArchive}},
     "vemra-saml.exe.exe",
     "",
     {"vemra-saml.exe", "vemra-saml.exe.com", "vemra-saml.exe.exe"}},
    {"only a directory",
     {},
     {{"vemra-saml.exe", kDirectory}},
     "",
     R"(exec: "C:\\Tools\\vemra-saml.exe": file does not exist)",
     {"vemra-saml.exe", "vemra-saml.exe.com", "vemra-saml.exe.exe", "vemra-saml.exe.bat",
      "vemra-saml.exe.cmd"}},
    {"nothing there",
     {u"PATHEXT="},
     {},
     "",
     R"(exec: "C:\\Tools\\vemra-saml.exe": file does not exist)",
     {"vemra-saml.exe", "vemra-saml.exe.com", "vemra-saml.exe.exe", "vemra-saml.exe.bat",
      "vemra-saml.exe.cmd"}},
    {"extensions in lower case, in PATHEXT's order",
     {u"PATHEXT=.CMD;BAT"},
     {{"vemra-saml.exe.bat", kArchive}},
     "vemra-saml.exe.bat",
     "",
     {"vemra-saml.exe", "vemra-saml.exe.cmd", "vemra-saml.exe.bat"}},
    {"a duplicate is tried again",
     {u"Pathext=.X;.x"},
     {},
     "",
     R"(exec: "C:\\Tools\\vemra-saml.exe": file does not exist)",
     {"vemra-saml.exe", "vemra-saml.exe.x", "vemra-saml.exe.x"}},
    {"empty list, the agent there",
     {u"PATHEXT=;"},
     {{"vemra-saml.exe", kArchive}},
     "vemra-saml.exe",
     "",
     {"vemra-saml.exe"}},
    {"empty list, missing: the test's own failure",
     {u"PATHEXT=;;;"},
     {{"vemra-saml.exe.com", kArchive}},
     "",
     R"(exec: "C:\\Tools\\vemra-saml.exe": FindFirstFile C:\Tools\vemra-saml.exe: winapi error #2)",
     {"vemra-saml.exe"}},
    {"empty list, a directory",
     {u"PATHEXT=;"},
     {{"vemra-saml.exe", kDirectory}},
     "",
     R"(exec: "C:\\Tools\\vemra-saml.exe": permission denied)",
     {"vemra-saml.exe"}},
};

TEST(LookUpAgent, Candidates) {
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    fake.environment = c.environment;
    for (const auto& [name, attributes] : c.files) {
      fake.files[wide(std::string(R"(C:\Tools\)") + name)] = {attributes};
    }
    std::vector<std::string> queried;
    recordQueries(fake, queried);
    const Result<std::string> found = lookUpAgent(fake, kAgentExe);
    EXPECT_EQ(found.value, *c.found ? std::string(R"(C:\Tools\)") + c.found : "");
    EXPECT_EQ(textOf(fake, found.err), c.failure);
    std::vector<std::string> expected;
    for (const char* name : c.queried) expected.push_back(std::string(R"(C:\Tools\)") + name);
    EXPECT_EQ(queried, expected);
    // PATHEXT is read first, once.
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls.front(), "GetEnvironmentVariableW");
    EXPECT_EQ(fake.count("GetEnvironmentVariableW"), 1u);
  }
}

TEST(LookUpAgent, ReadsPathextInFullAtLookupTime) {
  FakeWindows fake;
  std::string pathext;
  for (int i = 0; i < 400; ++i) pathext += ".x" + std::to_string(i) + ";";
  pathext += ".Last";
  fake.files[wide(std::string(kAgentExe) + ".last")] = {kArchive};
  fake.environment = {wide("PATHEXT=" + pathext)};
  const Result<std::string> found = lookUpAgent(fake, kAgentExe);
  EXPECT_FALSE(found.err);
  EXPECT_EQ(found.value, std::string(kAgentExe) + ".last");
}

// A count that does not exceed the buffer it was given must still lead to a
// larger buffer, or the read would repeat the same call for ever.
TEST(LookUpAgent, ReadsPathextWhenACountEqualsTheBufferSize) {
  constexpr std::size_t kCallLimit = 20;  // far beyond what growing needs
  const std::u16string value = u".X;.Y";
  FakeWindows fake;
  fake.files[wide(std::string(kAgentExe) + ".y")] = {kArchive};
  std::vector<std::uint32_t> sizes;
  fake.onGetEnvironmentVariableW = [&](const char16_t*, char16_t* buffer,
                                       std::uint32_t size) -> std::uint32_t {
    sizes.push_back(size);
    if (sizes.size() > kCallLimit) {
      ADD_FAILURE() << "the buffer stays at " << size << " units";
      return 0;
    }
    // The count equals the size until the buffer is 3 units larger than the first.
    if (size < sizes.front() + 3) return size;
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = u'\0';
    return static_cast<std::uint32_t>(value.size());
  };
  std::vector<std::string> queried;
  recordQueries(fake, queried);
  const Result<std::string> found = lookUpAgent(fake, kAgentExe);
  EXPECT_FALSE(found.err);
  EXPECT_EQ(found.value, std::string(kAgentExe) + ".y");
  EXPECT_EQ(queried, (std::vector<std::string>{kAgentExe, std::string(kAgentExe) + ".x",
                                               std::string(kAgentExe) + ".y"}));
}

TEST(LookUpAgent, UnreadablePathextGivesTheDefaultList) {
  for (const std::uint32_t error : {win::ERROR_ENVVAR_NOT_FOUND, win::ERROR_ACCESS_DENIED, 0u}) {
    SCOPED_TRACE(error);
    FakeWindows fake;
    fake.files[wide(std::string(kAgentExe) + ".cmd")] = {kArchive};
    fake.onGetEnvironmentVariableW = [&](const char16_t*, char16_t*, std::uint32_t) {
      return fake.fail(error, 0u);
    };
    EXPECT_EQ(lookUpAgent(fake, kAgentExe).value, std::string(kAgentExe) + ".cmd");
  }
}

// Lookups that make every call of the lookup, each call leaving the stand-in's
// stale last error behind.
TEST(LookUpAgent, EveryCallStartsFromLastErrorZero) {
  struct Case {
    const char* name;
    const char16_t* pathext;
    const char* link;  // the candidate that is a symbolic link to a file
    bool targetReadable;
    const char* found;
    const char* failure;
  };
  const Case cases[] = {
      // A missing agentExe, then a link: every call of the lookup is made.
      {"through a link", u"PATHEXT=.X", ".x", true, ".x", ""},
      // A failure that sets no last error shows as invalid argument, never
      // as what the call before it left behind.
      {"link target unreadable, no last error", u"PATHEXT=;", "", false, "",
       R"(exec: "C:\\Tools\\vemra-saml.exe": GetFileInformationByHandle C:\Tools\vemra-saml.exe: invalid argument)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindows fake;
    fake.environment = {c.pathext};
    fake.files[wide(std::string(kAgentExe) + c.link)] = {kArchive | kReparse, kSymlink};
    if (!c.targetReadable) {
      fake.onGetFileInformationByHandle = [&fake](Handle, win::BY_HANDLE_FILE_INFORMATION*) {
        return fake.fail(0, false);
      };
    }
    const Result<std::string> found = lookUpAgent(fake, kAgentExe);
    EXPECT_EQ(found.value, *c.found ? std::string(kAgentExe) + c.found : "");
    EXPECT_EQ(textOf(fake, found.err), c.failure);
    EXPECT_EQ(fake.unclearedCalls, std::vector<std::string>{});
    EXPECT_EQ(fake.count("CloseHandle"), 1u);
  }
}

TEST(LookUpAgent, LongCandidatesAreQueriedExtendedAndFoundAsFormed) {
  // 244 bytes: agentExe is queried plain, agentExe + ".com" extended.
  const std::string agentExe = R"(C:\)" + std::string(226, 'd') + R"(\vemra-saml.exe)";
  ASSERT_EQ(agentExe.size(), 244u);
  FakeWindows fake;
  fake.files[wide(R"(\\?\)" + agentExe + ".com")] = {kArchive};
  std::vector<std::string> queried;
  recordQueries(fake, queried);
  const Result<std::string> found = lookUpAgent(fake, agentExe);
  EXPECT_FALSE(found.err);
  EXPECT_EQ(found.value, agentExe + ".com");
  EXPECT_EQ(queried, (std::vector<std::string>{agentExe, R"(\\?\)" + agentExe + ".com"}));
}

}  // namespace
}  // namespace launcher
