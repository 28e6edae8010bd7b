#include "windows_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace launcher {
namespace {

struct VolumeCase {
  const char* path;
  const char* volume;
};

const VolumeCase kVolumeCases[] = {
    {"", ""},
    {"D", ""},
    {"D:", "D:"},
    {"d:x", "d:"},
    {"1:\\x", ""},  // a digit before the colon makes no drive
    {"@:\\x", ""},
    {R"(\\server\share\dir)", R"(\\server\share)"},
    {R"(//server/share/dir)", R"(//server/share)"},
    {R"(\/server/share)", R"(\/server/share)"},
    {R"(\\a\b)", R"(\\a\b)"},  // the shortest share
    {R"(\\ab\)", ""},          // no share after the server
    {R"(\\server)", ""},
    {R"(\\server\\share)", ""},  // doubled separator after the server
    {R"(\\server\.x)", ""},      // share name starting with "."
    {R"(\\\server\share)", ""},
    {R"(\\.\D:\dir)", ""},
    {R"(\\?\D:\dir)", R"(\\?\D:)"},
    {R"(\\?\UNC\server\share\dir)", R"(\\?\UNC)"},
    {R"(\a\b)", ""},
    {"a:b:c", "a:"},
};

TEST(WindowsPath, Volume) {
  for (const VolumeCase& c : kVolumeCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(std::string(c.path).substr(0, volumeLength(c.path)), c.volume);
  }
}

struct CleanCase {
  const char* path;
  const char* cleaned;
};

const CleanCase kCleanCases[] = {
    {R"(\a\b\..\c)", R"(\a\c)"},
    {R"(a\..\..\b)", R"(..\b)"},
    {R"(\..\a)", R"(\a)"},
    {R"(D:\a\b\..\..\..\c)", R"(D:\c)"},
    {"a/b/../c/", R"(a\c)"},
    {"D:", "D:."},
    {"", "."},
    {R"(\\server\share\)", R"(\\server\share\)"},
    {"//server/share", R"(\\server\share)"},
    {"//server/share/", R"(\\server\share\)"},
    {R"(\\server\share\a\..\..)", R"(\\server\share\)"},
    {R"(..\..\a\..)", R"(..\..)"},
    {R"(a\..)", "."},
    {".", "."},
    {R"(.\.\)", "."},
    {R"(\)", R"(\)"},
    {"//", R"(\)"},
    {R"(D:a\..\..\b)", R"(D:..\b)"},
    {R"(D:\)", R"(D:\)"},
    {"D:/", R"(D:\)"},
    {R"(D:\..)", R"(D:\)"},
    {R"(a\\\b\\)", R"(a\b)"},
    // Names that only start with dots are plain elements.
    {R"(...\.a\..b\a.)", R"(...\.a\..b\a.)"},
    {R"(\\.\D:\x)", R"(\D:\x)"},
    {R"(\\?\D:\a\.\b)", R"(\\?\D:\a\b)"},
    {"1:/x", R"(1:\x)"},
};

TEST(WindowsPath, Clean) {
  for (const CleanCase& c : kCleanCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(cleanPath(c.path), c.cleaned);
  }
}

// The launcher's own path, its directory and the agent's path beside it.
struct ExecutableCase {
  const char* ex;
  const char* baseDir;
  const char* agentExe;
};

const ExecutableCase kExecutableCases[] = {
    {R"(D:\Tools\launcher.exe)", R"(D:\Tools)", R"(D:\Tools\vemra-saml.exe)"},
    {R"(D:\launcher.exe)", R"(D:\)", R"(D:\vemra-saml.exe)"},
    {R"(\\server\share\tools\launcher.exe)", R"(\\server\share\tools)",
     R"(\\server\share\tools\vemra-saml.exe)"},
    {R"(\\server\share\launcher.exe)", R"(\\server\share\)", R"(\\server\share\vemra-saml.exe)"},
    {R"(\\?\D:\Tools\launcher.exe)", R"(\\?\D:\Tools)", R"(\\?\D:\Tools\vemra-saml.exe)"},
    {R"(\\?\D:\launcher.exe)", R"(\\?\D:\)", R"(\\?\D:\vemra-saml.exe)"},
    {R"(\\?\UNC\server\share\tools\launcher.exe)", R"(\\?\UNC\server\share\tools)",
     R"(\\?\UNC\server\share\tools\vemra-saml.exe)"},
    {R"(\\?\UNC\server\share\launcher.exe)", R"(\\?\UNC\server\share)",
     R"(\\?\UNC\server\share\vemra-saml.exe)"},
    {R"(D:\a\.\b\..\c\launcher.exe)", R"(D:\a\c)", R"(D:\a\c\vemra-saml.exe)"},
    {R"(D:\..\launcher.exe)", R"(D:\)", R"(D:\vemra-saml.exe)"},
    {R"(D:/Tools//launcher.exe)", R"(D:\Tools)", R"(D:\Tools\vemra-saml.exe)"},
    {R"(\\.\D:\Tools\launcher.exe)", R"(\D:\Tools)", R"(\D:\Tools\vemra-saml.exe)"},
    // Wine's form, and letters outside ASCII, kept as they are.
    {"Z:\\tmp\\Caf\xC3\xA9 \xF0\x9F\x98\x80\\launcher.exe", "Z:\\tmp\\Caf\xC3\xA9 \xF0\x9F\x98\x80",
     "Z:\\tmp\\Caf\xC3\xA9 \xF0\x9F\x98\x80\\vemra-saml.exe"},
    // The directory part keeps the volume as written; the join cleans it.
    {"//server/share/launcher.exe", R"(//server/share\)", R"(\\server\share\vemra-saml.exe)"},
};

TEST(WindowsPath, ExecutableDirectoryAndAgent) {
  for (const ExecutableCase& c : kExecutableCases) {
    SCOPED_TRACE(c.ex);
    const std::string baseDir = directoryPart(c.ex);
    EXPECT_EQ(baseDir, c.baseDir);
    EXPECT_EQ(joinPath(baseDir, "vemra-saml.exe"), c.agentExe);
  }
}

TEST(WindowsPath, DirectoryPartEdges) {
  const CleanCase cases[] = {
      {"launcher.exe", "."},
      {"", "."},
      {"D:launcher.exe", "D:."},
      {R"(D:\)", R"(D:\)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(a\b\)", R"(a\b)"},
      {R"(\launcher.exe)", R"(\)"},
  };
  for (const CleanCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(directoryPart(c.path), c.cleaned);
  }
}

std::string longPath(std::size_t size) {
  std::string path = R"(D:\)";
  path.resize(size, 'a');
  return path;
}

TEST(WindowsPath, ExtendedLengthFromTwoHundredFortyEightBytes) {
  const std::string short247 = longPath(247);
  EXPECT_EQ(extendedLengthPath(short247), short247);
  const std::string long248 = longPath(248);
  EXPECT_EQ(extendedLengthPath(long248), R"(\\?\)" + long248);
}

TEST(WindowsPath, ExtendedLengthForm) {
  const std::string name(250, 'n');
  std::string driveOnly = "D:";
  for (int i = 0; i < 123; ++i) driveOnly += "\\.";
  const std::pair<std::string, std::string> changed[] = {
      // "." elements, doubled separators and slashes go; the drive stays as written.
      {"d:/x//./" + name + "/", R"(\\?\d:\x\)" + name},
      {"7:\\" + name, R"(\\?\7:\)" + name},
      {R"(D:\)" + name + R"(\...\x)", R"(\\?\D:\)" + name + R"(\...\x)"},
      // Nothing but the drive left: its root keeps a "\".
      {driveOnly, R"(\\?\D:\)"},
  };
  for (const auto& [path, extended] : changed) {
    SCOPED_TRACE(path);
    EXPECT_EQ(extendedLengthPath(path), extended);
  }
  const std::string kept[] = {
      R"(D:\)" + name + R"(\..\x)",  // a ".." element
      R"(D:\)" + name + R"(\..)",    // a ".." element at the end
      R"(\\server\share\)" + name,   // a share
      R"(\\?\D:\)" + name,           // already extended
      "D:" + name,                   // relative to the drive
      R"(\)" + name,                 // rooted without a drive
      name,                          // relative
      R"(@:\)" + name,               // not a drive letter
  };
  for (const std::string& path : kept) {
    SCOPED_TRACE(path);
    EXPECT_EQ(extendedLengthPath(path), path);
  }
}

}  // namespace
}  // namespace launcher
