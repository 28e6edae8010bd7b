// End-to-end harness: runs the Windows build's programs under Wine.
//
// How to use it, in a GoogleTest test of tests/e2e/<concern>_e2e_test.cpp:
//
//   #include "wine_harness.h"
//   using namespace e2e;
//
//   TEST(Agent, GetsTheUrl) {
//     Layout layout;                        // fresh dir named after this test
//     auto launcher = layout.addLauncher(); // launcher.exe
//     layout.addAgent();                    // test_agent.exe as vemra-saml.exe
//     RunResult result = run(launcher, {.input = "https://x\r\n",
//                                       .env = {{"TEST_AGENT_EXIT", "0"}}});
//     ASSERT_FALSE(result.timedOut);
//     EXPECT_EQ(result.status, 0);
//     auto report = parseAgentReport(result.out);
//     ASSERT_TRUE(report);
//     EXPECT_EQ(report->args[1], "--idpUrl=https://x");
//     EXPECT_EQ(report->args[0], layout.windowsPath("vemra-saml.exe"));
//   }
//
// The test agent (tests/windows/test_agent.cpp) takes its orders from its
// environment: TEST_AGENT_EXIT (exit code, decimal or 0x-hex), TEST_AGENT_SLEEP_MS,
// TEST_AGENT_STDERR (text for its standard error), TEST_AGENT_MARK (Windows
// path of a file it creates first thing), TEST_AGENT_SURVIVE_CONSOLE_EVENTS
// (a console-control handler that takes Ctrl+C and Ctrl+Break),
// TEST_AGENT_REPORT (Windows path of a file that gets a copy of the report,
// which also says how the write to standard output went). It reports on
// standard output what it received, its three standard handles and any other
// handle it inherited; parseAgentReport reads that report and nothing else:
// a test that parses the launcher's output so shows that it holds the report
// alone.
//
// Every child gets WINEPREFIX (inside the build tree), WINEDEBUG=-all (or
// the value of E2E_WINEDEBUG when that is set), LC_ALL=C.UTF-8, DISPLAY
// removed, and a fixed address-space layout (see startChild). Each child is
// the leader of its own process group; a timeout or the end of a
// ConsoleSession kills the whole group, so an agent left running by the
// launcher dies with it.
//
// Wine facts to keep in mind: GetModuleFileNameW gives `Z:\...` paths;
// PATHEXT ignores the Unix environment; typed Enter arrives as CR LF; console
// input ends at Ctrl+Z; Ctrl+C reaches every process on the console, and one
// without a handler of its own ends with exit code 0 (Windows gives
// 0xC000013A), so a parent waiting for such a child may end by its own road
// before its handler runs: a Ctrl+C test gives its agent a handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the build put things.
fs::path windowsBinDir();  // launcher.exe, test_agent.exe, the tests/windows programs
fs::path wineLoader();     // wine64
fs::path workDir();        // parent of every Layout directory

// `Z:` + the absolute Unix path with each '/' turned into '\'.
std::string windowsPathOf(const fs::path& unixPath);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const fs::path& path);

// Polls until the file exists; false after the timeout.
bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout);

// A fresh directory for one test, removed and re-made when constructed; it is
// kept after the test for inspection. The default name is that of the running
// test ("Suite.Name", parameters' '/' turned into '_'), so tests are independent
// under ctest -j. Entries are given relative to the directory.
class Layout {
 public:
  Layout();
  explicit Layout(std::string_view name);

  const fs::path& dir() const { return dir_; }
  fs::path path(std::string_view relative = "") const;  // Unix path
  std::string windowsPath(std::string_view relative = "") const;

  // Copies launcher.exe from the Windows build.
  fs::path addLauncher(std::string_view as = "launcher.exe");
  // Copies test_agent.exe under the given name (e.g. "sub/vemra-saml.exe.com").
  fs::path addAgent(std::string_view as = "vemra-saml.exe");
  // Copies any program of the Windows build, e.g. addProgram("start_with_environment.exe").
  fs::path addProgram(std::string_view program, std::string_view as = "");
  fs::path addFile(std::string_view relative, std::string_view content = "");
  fs::path addDirectory(std::string_view relative);
  // A symbolic link at `relative` pointing to `target` (taken as it stands).
  fs::path addSymlink(std::string_view relative, const fs::path& target);

 private:
  fs::path copyIn(const fs::path& source, std::string_view as);
  fs::path dir_;
};

// Standard input of a run.
enum class Stdin {
  Bytes,    // RunOptions::input written to a pipe, which is then closed
  DevNull,  // /dev/null
  File,     // RunOptions::inputFile
  Closed,   // no file descriptor 0 at all
};

// Standard output of a run (standard error is always captured).
enum class Stdout {
  Pipe,    // captured into RunResult::out
  File,    // RunOptions::outputFile, created or truncated
  Closed,  // no file descriptor 1 at all
};

struct RunOptions {
  std::vector<std::string> args;  // after the program
  Stdin stdinKind = Stdin::Bytes;
  std::string input;
  fs::path inputFile;
  Stdout stdoutKind = Stdout::Pipe;
  fs::path outputFile;
  // Set in order, after the inherited environment (an existing name is replaced).
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unsetEnv;
  fs::path workingDirectory;  // empty: the test's own
  std::chrono::milliseconds timeout = 60s;
};

// How a process ended: the loader's exit status (the low 8 bits of the
// Windows exit code), or -1 and the signal that ended it. It compares equal to
// the status alone, and a failed assertion on it names the signal.
//
// The signals a Wine process has been seen to end by, and why:
// - 9, SIGKILL: once a process has closed its connection to Wine's server on
//   its way out, the server checks at about 16, 47, 109, 234 and 484 ms
//   whether it is gone and kills it at the last check. A launcher whose end
//   stalled for half a second right there (made so on purpose) gave 9 in
//   every attempt; the window is normally 0.04 to 0.11 ms wide. One Ctrl+C
//   test gave -1 once under a load of 2.5 times the cores, and not again in
//   1,584 attempts under that load nor in 188 whole end-to-end runs beside it.
// - 2, SIGINT: Ctrl+C within the first milliseconds of a Wine start, before
//   Wine's own handler is in place; so the Ctrl+C tests send it only once the
//   launcher reads the console, or once the agent has made its mark.
// - 1, SIGHUP: the terminal hung up; a ConsoleSession closes it only after it
//   has taken the status.
struct ExitStatus {
  int code = -1;
  int signal = 0;  // 0 unless a signal ended the process
  bool operator==(int status) const { return code == status; }
};
// Prints "2", or "-1 (ended by signal 9, Killed)".
void PrintTo(const ExitStatus& status, std::ostream* out);

struct RunResult {
  ExitStatus status;
  std::string out;        // standard output when captured
  std::string err;        // standard error
  bool timedOut = false;  // then the process group was killed: status -1 and SIGKILL
};

// Runs `wine64 program args...` (program: a Unix path, usually from a Layout).
RunResult run(const fs::path& program, const RunOptions& options = {});

// The width of a ConsoleSession's terminal, in columns: wide enough that no
// line a test shows there is broken. Wine's console breaks a longer line
// after the last column and may then redraw the rest with escapes of its own
// ("\x1b[K" seen after the rest of a line, but not always), so that such a
// screen's text is no longer fixed.
inline constexpr std::size_t kConsoleColumns = 1000;

// A program at a console: its standard input is a pseudo-terminal with the
// suspend character off (Ctrl+Z reaches it as 0x1A) and Ctrl+C left to
// deliver CTRL_C_EVENT. Standard error goes to a pipe by default, so that a
// test can check that no failure line appeared; standard output goes to the
// terminal, a pipe or a file. Everything is read on a background thread.
struct ConsoleOptions {
  std::vector<std::string> args;
  enum class Out { Terminal, Pipe, File };
  Out stdoutTo = Out::Terminal;
  fs::path outputFile;  // Out::File
  bool stderrToTerminal = false;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unsetEnv;
  // Start from an empty environment instead of the inherited one (Wine adds
  // its own variables), so that a report of it on the screen is short ASCII.
  bool clearEnvironment = false;
  fs::path workingDirectory;
};

class ConsoleSession {
 public:
  ConsoleSession(const fs::path& program, const ConsoleOptions& options = {});
  ~ConsoleSession();  // kills the process group if still there
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Wine's console takes the terminal over (canonical mode off) a moment after
  // the start; bytes typed before that are lost. False after the timeout.
  bool waitUntilReady(std::chrono::milliseconds timeout);
  // Writes bytes as if typed, once the console is ready (waits up to 20 s):
  // "abc\r" is abc and Enter, "\x1a\r" ends input.
  void type(std::string_view bytes);
  // Writes 0x03 at once: the terminal's SIGINT reaches every process on the
  // console, and Wine turns it into CTRL_C_EVENT for each.
  void sendCtrlC();

  std::string screen() const;  // everything the terminal has shown so far (with escapes)
  std::string out() const;     // standard output when it goes to a pipe
  std::string err() const;     // standard error when it goes to a pipe
  bool waitForScreen(std::string_view text, std::chrono::milliseconds timeout) const;

  // How the loader ended; nullopt while it still runs after the timeout (the
  // session stays alive).
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);
  void kill();  // the whole process group

 private:
  void writeToTerminal(std::string_view bytes);
  struct State;
  std::unique_ptr<State> state_;
};

// What the test agent reported, un-escaped.
struct AgentReport {
  std::string commandLine;
  std::vector<std::string> args;  // CommandLineToArgvW of the command line
  // What each standard handle is: "null" (the null device), "pipe", "disk",
  // "console", "char" (another character device), "none" (NULL), "invalid"
  // (INVALID_HANDLE_VALUE or no handle at all) or "unknown".
  std::string stdinKind;
  std::string stdoutKind;
  std::string stderrKind;
  std::string stdinRead;    // a one-byte read: "end", "byte" or "failed <error>"
  std::string stderrWrite;  // TEST_AGENT_STDERR's write: "ok", "failed <error>" or "not asked"
  std::string stdoutWrite;  // the report's write, only in the TEST_AGENT_REPORT copy: "ok" or
                            // "failed <error>"; "" elsewhere
  // Every other inheritable handle the agent holds, as "<value> <kind>" (e.g. "0x8 pipe").
  std::vector<std::string> inherited;
  std::string currentDirectory;
  std::string modulePath;
  std::vector<std::string> environment;  // "NAME=value" in block order

  // The value of the first entry named exactly `name`.
  std::optional<std::string> env(std::string_view name) const;
};

// The report when `text` is exactly one whole report: its first key at the
// start, every line ended by one LF, nothing after its `end` line. Empty for
// anything else, so that a test that parses what the launcher wrote also
// shows that nothing else came with it (the agent's standard error, say).
std::optional<AgentReport> parseAgentReport(std::string_view text);

// A ConsoleSession's screen as text. Wine's console writes "\x1b[?25l"
// (cursor off) before each update of the terminal and "\x1b[?25h" (cursor
// on) after it, and ends each line with CR LF, to which the terminal adds a
// CR of its own: those two escapes are removed, each CR CR LF becomes LF, and
// every other byte stays, so that any other escape or stray CR shows. Only
// ASCII that the agent writes shows there as written: Wine's console takes
// the bytes of a WriteFile in its own code page (the agent's UTF-8 "é" shows
// as two other characters), where the launcher's failure line, written as
// UTF-16, shows as it is.
std::string consoleText(std::string_view screen);

// A report file of TEST_AGENT_REPORT as the agent wrote the report to
// standard output: without its stdoutWrite line.
std::string withoutStdoutWrite(std::string_view copy);

// launcher.exe with the test agent as vemra-saml.exe beside it, in a fresh directory.
struct SideBySide {
  Layout layout;
  fs::path launcher = layout.addLauncher();
  fs::path agent = layout.addAgent();
  std::string agentExe = layout.windowsPath("vemra-saml.exe");
};

// The message of a failure line: what follows the time stamp, without the
// line feed. Standard error of another form gives a text saying so, which
// no expected message equals.
std::string failureMessage(const std::string& err);

// Standard error without Wine's own "wine client error:<thread>: ..." text.
// Wine's console host, conhost.exe, holds a console program's standard error
// as its own. When Ctrl+C reaches it just as it ends, because the program it
// served has ended, the thread that Wine starts in it for the event finds the
// server connection closed and writes that text there, often cut short (seen
// about once in 700 attempts under load). A test of Ctrl+C in which the
// program is the console's last process compares standard error without it.
std::string withoutWineClientErrors(std::string_view err);

// What FormatMessageW gives for the number on this system, formed as the
// launcher forms it.
std::string systemMessage(Layout& layout, std::uint32_t number);

}  // namespace e2e
