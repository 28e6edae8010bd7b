/*
 * Tests two launcher helpers. isBatchFile decides from a path's final extension, after Windows
 * trailing dots and spaces are dropped, whether it names a .bat or .cmd script. batchCommandLine
 * builds the cmd.exe line that runs such a script with one argument: the path and the argument are
 * each quoted, the pair is wrapped in one more pair of quotes after /c, and each % becomes
 * %%cd:~,%. Rows that must fail expect the error whose text, rendered through FakeWindows, reads
 * "invalid argument".
 */
#include "batch_command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_windows.h"

namespace launcher {
namespace {

using testing::FakeWindows;

// Only the last extension of the last path component counts: "x.bat.exe" and "C:\a.bat\x.exe" are
// not batch files, while "x.bat . ." still ends in .bat once the dots and spaces are dropped.
TEST(IsBatchFile, ByTheLastExtension) {
  const struct {
    const char* path;
    bool batch;
  } rows[] = {
      {"C:\\a\\vemra-saml.exe.bat", true},
      {"C:\\a\\vemra-saml.exe.CMD", true},
      {"C:\\a\\x.BaT", true},
      {"C:\\a\\x.bat.", true},   // Windows drops trailing dots
      {"C:\\a\\x.cmd  ", true},  // and trailing spaces
      {"C:\\a\\x.bat . .", true},
      {"C:\\a\\vemra-saml.exe", false},
      {"C:\\a\\vemra-saml.exe.com", false},
      {"C:\\a\\x.bat.exe", false},
      {"C:\\a\\x.batch", false},
      {"C:\\a\\xbat", false},
      {"C:\\a.bat\\x.exe", false},
      {"", false},
      {"...", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(isBatchFile(row.path), row.batch) << row.path;
  }
}

// Every expected line carries /v:OFF, so delayed expansion is off and ! in the third row needs no
// escape. Only % and trailing backslashes are changed; for example "x\%" ends as x\%%cd:~,%.
TEST(BatchCommandLine, KeepsEveryCharacterAsData) {
  const struct {
    const char* path;
    std::string argument;
    const char* line;
  } rows[] = {
      // An ordinary URL: & ? = stay inside the quotes.
      {"C:\\Tools\\vemra-saml.exe.bat", "--idpUrl=https://idp/sso?a=1&b=2",
       R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\vemra-saml.exe.bat" "--idpUrl=https://idp/sso?a=1&b=2"")"},
      // % cannot be escaped inside quotes; %cd:~,% expands to nothing after a plain %.
      {"C:\\Tools\\a.bat", "--idpUrl=https://idp/?q=%41&r=%PATH%",
       R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\a.bat" "--idpUrl=https://idp/?q=%%cd:~,%41&r=%%cd:~,%PATH%%cd:~,%"")"},
      // The other characters special to cmd.exe are data inside the quotes.
      {"C:\\Tools\\a.bat", "& | < > ^ ( ) ! ; , = @",
       R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\a.bat" "& | < > ^ ( ) ! ; , = @"")"},
      // Trailing backslashes are doubled; inner ones stay single.
      {"C:\\Tools\\a.bat", "--idpUrl=a\\b\\\\",
       R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\a.bat" "--idpUrl=a\b\\\\"")"},
      {"C:\\Tools\\a.bat", "x\\%", R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\a.bat" "x\%%cd:~,%"")"},
      // A path with spaces and other data characters.
      {"C:\\Program Files\\A&B (x)\\vemra-saml.exe.cmd", "--idpUrl=",
       R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Program Files\A&B (x)\vemra-saml.exe.cmd" "--idpUrl="")"},
      // Non-ASCII passes unchanged.
      {"C:\\Tools\\a.bat", "--idpUrl=\xC3\xA4\xE3\x80\x80",
       "cmd.exe /e:ON /v:OFF /d /c \"\"C:\\Tools\\a.bat\" \"--idpUrl=\xC3\xA4\xE3\x80\x80\"\""},
      {"C:\\Tools\\a.bat", "", R"(cmd.exe /e:ON /v:OFF /d /c ""C:\Tools\a.bat" """)"},
  };
  for (const auto& row : rows) {
    // Element 0 never shows up in the expected lines: the script path takes its place, and only
    // element 1 is quoted as the argument.
    Result<std::string> line = batchCommandLine(row.path, {"ignored as element 0", row.argument});
    EXPECT_FALSE(line.err) << row.argument;
    EXPECT_EQ(line.value, row.line);
  }
}

// Each row holds something quoting cannot turn into plain data: a quote in the argument or the
// path, a control byte or NUL, % or ^ in the path, or a path ending in a backslash.
TEST(BatchCommandLine, RefusesWhatCannotBeData) {
  const struct {
    const char* path;
    std::string argument;
  } rows[] = {
      {"C:\\Tools\\a.bat", "--idpUrl=a\"&calc&\""},
      {"C:\\Tools\\a.bat", "--idpUrl=a\rcalc"},
      {"C:\\Tools\\a.bat", "--idpUrl=a\ncalc"},
      {"C:\\Tools\\a.bat", "--idpUrl=a\tb"},
      {"C:\\Tools\\a.bat", "--idpUrl=a\x01"},
      {"C:\\Tools\\a.bat", "--idpUrl=a\x1F"},
      {"C:\\Tools\\a.bat", "--idpUrl=a\x7F"},
      {"C:\\Tools\\a.bat", std::string("--idpUrl=a\0b", 12)},
      {"C:\\To\"ols\\a.bat", "--idpUrl=x"},
      {"C:\\To%TEMP%ols\\a.bat", "--idpUrl=x"},
      {"C:\\To^ols\\a.bat", "--idpUrl=x"},
      {"C:\\Tools\\a.bat\\", "--idpUrl=x"},
  };
  FakeWindows windows;
  for (const auto& row : rows) {
    Result<std::string> line = batchCommandLine(row.path, {"x", row.argument});
    // The fake Windows only supplies the text for the error.
    EXPECT_EQ(line.err.text(windows), "invalid argument") << row.path << " " << row.argument;
  }
}

}  // namespace
}  // namespace launcher
