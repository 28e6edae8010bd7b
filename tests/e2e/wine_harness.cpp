/*
 * Runs the Windows build's programs under the Wine loader as child processes and collects what
 * they write. childEnvironment and planFor prepare a ChildPlan (argv, environment, directory,
 * descriptors) before fork. startChild then forks, makes the child the leader of its own process
 * group or session, and execs the loader. run drives one poll loop that feeds standard input and
 * collects output and error; it ends once the child has exited and output has stayed quiet for the
 * settle time, or kills the group at the deadline. ConsoleSession instead gives the child a
 * pseudo-terminal, and a background thread reads it into a mutex-guarded State. The remaining
 * functions parse the agent's escaped key=value report and trim console and error text for
 * comparison.
 */
#include "wine_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

// The process's own environment, read by childEnvironment as the starting set unless the caller
// clears it.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How long output must stay silent after the program's end before it counts
// as complete: a Windows child started by the program holds the program's
// standard error as its own Unix descriptor 2, so that pipe may not close, and
// Wine's console writes to the terminal from a process of its own.
constexpr auto kSettleTime = 100ms;

// A write into a pipe whose reader has gone must fail, not end the test.
const bool kIgnoreSigpipe = [] {
  // Runs during static initialization, so SIGPIPE is already ignored before any test writes to a
  // child's input pipe.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Appends the text of the current errno, so it must be called straight after the system call that
// failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Maps '/', '\\' and ' ' to '_' so a test name makes one directory component: "Inst/Suite.Case/1"
// becomes "Inst_Suite.Case_1".
std::string sanitized(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  }
  return name;
}

std::string currentTestName() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test every Layout made this way shares the one "no_test" directory.
  if (info == nullptr) return "no_test";
  return sanitized(std::string(info->test_suite_name()) + "." + info->name());
}

// The inherited environment (none when `clear`) with WINEPREFIX, WINEDEBUG
// and the test's changes.
std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& unset, bool clear) {
  // Pairs kept in inherited order; put replaces an existing name in place and appends a new one at
  // the end.
  std::vector<std::pair<std::string, std::string>> entries;
  // When clear is set the loop never runs; an entry with no '=' is skipped.
  for (char** entry = environ; !clear && *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  auto remove = [&](const std::string& name) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == name; });
  };
  auto put = [&](const std::string& name, const std::string& value) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& entry) { return entry.first == name; });
    if (found != entries.end()) {
      found->second = value;
    } else {
      entries.emplace_back(name, value);
    }
  };
  // Removed before the test's changes, so a test can still set either through `set`.
  remove("DISPLAY");
  remove("WAYLAND_DISPLAY");
  put("WINEPREFIX", E2E_WINEPREFIX);
  // Wine turns Unix arguments, environment and file names into Windows text by
  // the locale of the process: UTF-8, whatever the caller of the tests has, so
  // that "café" arrives as the characters it is.
  put("LC_ALL", "C.UTF-8");
  // Wine's own messages go to standard error, which tests compare: off unless
  // E2E_WINEDEBUG asks for some (it takes WINEDEBUG's syntax, e.g. "warn+all").
  const char* wineDebug = std::getenv("E2E_WINEDEBUG");
  put("WINEDEBUG", wineDebug != nullptr ? wineDebug : "-all");
  // The test's values come after the defaults, so they can override WINEPREFIX, LC_ALL or
  // WINEDEBUG; `unset` runs last, so it removes even a default such as WINEPREFIX.
  for (const auto& [name, value] : set) put(name, value);
  for (const std::string& name : unset) remove(name);
  std::vector<std::string> result;
  for (const auto& [name, value] : entries) result.push_back(name + "=" + value);
  return result;
}

// The pointers point into the strings' own buffers, so `texts` must stay alive and unchanged until
// execve; the trailing null ends the array as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Everything a child needs, prepared before fork: after it, in a process that
// may have other threads, only async-signal-safe calls are allowed.
struct ChildPlan {
  // argv[0] is also the file execve runs, so it must be a path: execve does not search PATH.
  std::vector<std::string> argv;
  std::vector<std::string> envp;
  std::string directory;
  // A plan's descriptors stay owned by its caller; startChild only duplicates them.
  int fds[3] = {-1, -1, -1};     // descriptor for 0, 1, 2; -1 closes it
  int controllingTerminal = -1;  // set: new session with this terminal
};

// The child becomes the leader of its own process group, or of a new session when a terminal is
// given, so killpg(pid) reaches it and every descendant that stays in that group.
pid_t startChild(ChildPlan& plan) {
  // Built before fork, because allocating in the child is not async-signal-safe.
  std::vector<char*> argv = pointers(plan.argv);
  std::vector<char*> envp = pointers(plan.envp);
  // Move the sources out of 0..2 first, so that dup2 cannot overwrite one.
  int sources[3];
  for (int i = 0; i < 3; ++i) {
    // The minimum of 3 keeps every copy out of 0..2. With fds {1, 0}, a direct dup2(1, 0) would
    // replace 0 before dup2(0, 1) reads it. Close-on-exec drops the copies at exec, while the dup2
    // results keep their descriptors.
    sources[i] = plan.fds[i] < 0 ? -1 : fcntl(plan.fds[i], F_DUPFD_CLOEXEC, 3);
  }
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (plan.controllingTerminal >= 0) {
      setsid();
      // After setsid the child has no terminal; TIOCSCTTY makes this one its controlling terminal,
      // so a typed Ctrl+C sends SIGINT to the child's group.
      ioctl(plan.controllingTerminal, TIOCSCTTY, 0);
    } else {
      setpgid(0, 0);
    }
    for (int i = 0; i < 3; ++i) {
      if (sources[i] < 0) {
        // The program then starts with no descriptor at that number, which the Closed kinds of
        // Stdin and Stdout ask for.
        close(i);
      } else {
        dup2(sources[i], i);
      }
    }
    // Exit code 126 for a failed chdir and 127 for a failed execve tell the two apart in the
    // status.
    if (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0) _exit(126);
    // Wine without its preloader reserves its fixed addresses only after the
    // kernel has laid the process out; with a randomized layout, about one
    // start in two thousand under load finds the shared user data's address
    // taken and dies with "failed to map the shared user data: c0000018".
    // A fixed layout, which every Wine process of the run inherits (the
    // agent's too), leaves that address free.
    personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
    execve(argv[0], argv.data(), envp.data());
    // _exit rather than exit, so the parent's atexit handlers and stdio buffers are not run a
    // second time in the child.
    _exit(127);
  }
  // The parent closes only its duplicates; the descriptors in plan.fds stay for the caller to
  // close.
  for (int source : sources) {
    if (source >= 0) close(source);
  }
  return pid;
}

// Exit 3 gives {3, 0}, death by SIGKILL gives {-1, 9}, and any other status gives {-1, 0}.
ExitStatus statusOf(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return {-1, WTERMSIG(waitStatus)};
  return {WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1, 0};
}

void makePipe(int fds[2]) {
  // Close-on-exec keeps the harness's other pipe ends out of every child; startChild's dup2 gives
  // the child its own ends without the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false at the end of the stream.
bool readSome(int fd, std::string& into) {
  // At most 64 KiB per call; the poll loops call again while data remains.
  char buffer[65536];
  ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
  }
  // True with nothing appended on EAGAIN or EINTR. False at end of stream (0) or on any other
  // error, such as EIO from a pty master; the callers close the descriptor on false.
  return count < 0 && (errno == EAGAIN || errno == EINTR);
}

ChildPlan planFor(const fs::path& program, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::vector<std::string>& unsetEnv, const fs::path& workingDirectory,
                  bool clearEnvironment = false) {
  ChildPlan plan;
  // The program reaches the loader as a Unix path, followed by the test's arguments.
  plan.argv = {wineLoader().string(), program.string()};
  plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  plan.envp = childEnvironment(env, unsetEnv, clearEnvironment);
  plan.directory = workingDirectory.string();
  return plan;
}

int openOrFail(const fs::path& path, int flags) {
  // The mode 0644 only matters when the flags include O_CREAT.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path.string());
  return fd;
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup when it prints an ExitStatus in a failed
// assertion.
void PrintTo(const ExitStatus& status, std::ostream* out) {
  *out << status.code;
  if (status.signal != 0) {
    *out << " (ended by signal " << status.signal << ", " << strsignal(status.signal) << ")";
  }
}

fs::path windowsBinDir() { return E2E_WINDOWS_BIN; }
fs::path wineLoader() { return E2E_WINE64; }
fs::path workDir() { return E2E_WORK_DIR; }

std::string windowsPathOf(const fs::path& unixPath) {
  // Relative paths resolve against the current directory: "a/../b.exe" under /tmp/w gives
  // "Z:\tmp\w\b.exe".
  std::string text = fs::absolute(unixPath).lexically_normal().string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return "Z:" + text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::error_code ignored;
  // An error while checking counts as "not there yet"; the file is checked at least once even with
  // a zero timeout.
  while (!fs::exists(path, ignored)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Layout.

Layout::Layout() : Layout(currentTestName()) {}

Layout::Layout(std::string_view name) : dir_(workDir() / sanitized(std::string(name))) {
  // Leftovers of an earlier run of the same test are removed first; filesystem errors throw.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

fs::path Layout::path(std::string_view relative) const {
  // An empty relative path gives the directory itself rather than the directory with a trailing
  // separator.
  return relative.empty() ? dir_ : dir_ / relative;
}

std::string Layout::windowsPath(std::string_view relative) const {
  return windowsPathOf(path(relative));
}

fs::path Layout::copyIn(const fs::path& source, std::string_view as) {
  fs::path target = path(as);
  // Parents are created, so "sub/x.exe" works; copying to an existing name replaces that file.
  fs::create_directories(target.parent_path());
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  return target;
}

fs::path Layout::addLauncher(std::string_view as) {
  return copyIn(windowsBinDir() / "launcher.exe", as);
}

fs::path Layout::addAgent(std::string_view as) {
  return copyIn(windowsBinDir() / "test_agent.exe", as);
}

fs::path Layout::addProgram(std::string_view program, std::string_view as) {
  // An empty `as` keeps the program's own file name.
  return copyIn(windowsBinDir() / program, as.empty() ? program : as);
}

fs::path Layout::addFile(std::string_view relative, std::string_view content) {
  fs::path target = path(relative);
  fs::create_directories(target.parent_path());
  // The temporary stream writes and closes at the end of this statement; a failed write is not
  // reported.
  std::ofstream(target, std::ios::binary) << content;
  return target;
}

fs::path Layout::addDirectory(std::string_view relative) {
  fs::path target = path(relative);
  fs::create_directories(target);
  return target;
}

fs::path Layout::addSymlink(std::string_view relative, const fs::path& target) {
  fs::path link = path(relative);
  fs::create_directories(link.parent_path());
  // Throws if something already exists at the link's path.
  fs::create_symlink(target, link);
  return link;
}

// Plain runs.

RunResult run(const fs::path& program, const RunOptions& options) {
  ChildPlan plan =
      planFor(program, options.args, options.env, options.unsetEnv, options.workingDirectory);
  // Ends a run does not use stay -1, which both startChild and the loop below read as "not there".
  int inputPipe[2] = {-1, -1}, outputPipe[2] = {-1, -1}, errorPipe[2] = {-1, -1};
  switch (options.stdinKind) {
    case Stdin::Bytes:
      makePipe(inputPipe);
      plan.fds[0] = inputPipe[0];
      break;
    case Stdin::DevNull:
      plan.fds[0] = openOrFail("/dev/null", O_RDONLY);
      break;
    case Stdin::File:
      plan.fds[0] = openOrFail(options.inputFile, O_RDONLY);
      break;
    // fds[0] stays -1, so startChild closes descriptor 0 in the child.
    case Stdin::Closed:
      break;
  }
  switch (options.stdoutKind) {
    case Stdout::Pipe:
      makePipe(outputPipe);
      plan.fds[1] = outputPipe[1];
      break;
    case Stdout::File:
      plan.fds[1] = openOrFail(options.outputFile, O_WRONLY | O_CREAT | O_TRUNC);
      break;
    case Stdout::Closed:
      break;
  }
  // Standard error always goes through a pipe, whatever the other kinds are.
  makePipe(errorPipe);
  plan.fds[2] = errorPipe[1];

  // Taken before the start, so the time spent starting counts toward the timeout.
  auto deadline = Clock::now() + options.timeout;
  pid_t pid = startChild(plan);
  // Without this the parent would still hold the pipes' write ends, and their read ends would
  // never reach end of stream.
  for (int fd : plan.fds) {
    if (fd >= 0) close(fd);
  }

  RunResult result;
  int inputFd = inputPipe[1];
  std::size_t written = 0;
  if (inputFd >= 0) {
    // Non-blocking, so a write to a full pipe returns EAGAIN instead of stalling the loop.
    setNonBlocking(inputFd);
    // Empty input closes the write end at once, so the child reads end of input straight away.
    if (options.input.empty()) {
      close(inputFd);
      inputFd = -1;
    }
  }
  int outputFd = outputPipe[0], errorFd = errorPipe[0];
  bool exited = false;
  // The last poll found nothing to read: all that was written is taken in.
  bool drained = false;
  Clock::time_point lastData = Clock::now();
  while (true) {
    if (!exited) {
      int waitStatus = 0;
      // With WNOHANG, waitpid returns 0 while the child still runs.
      if (waitpid(pid, &waitStatus, WNOHANG) == pid) {
        exited = true;
        result.status = statusOf(waitStatus);
        // The settle time counts from the exit, not from output that arrived before it.
        lastData = Clock::now();
      }
    }
    // Ends after the exit once both read ends are closed, or once a poll round read nothing and
    // 100 ms have passed since the exit or the last data. Exit at t with data at t+30 ms ends the
    // loop after about t+130 ms.
    if (exited &&
        ((outputFd < 0 && errorFd < 0) || (drained && Clock::now() - lastData > kSettleTime))) {
      break;
    }
    if (!exited && Clock::now() >= deadline) {
      // Only a child still running at the deadline is killed; the output collected so far stays in
      // the result.
      killpg(pid, SIGKILL);
      int waitStatus = 0;
      waitpid(pid, &waitStatus, 0);
      result.timedOut = true;
      result.status = statusOf(waitStatus);
      break;
    }
    std::vector<pollfd> fds;
    if (inputFd >= 0) fds.push_back({inputFd, POLLOUT, 0});
    if (outputFd >= 0) fds.push_back({outputFd, POLLIN, 0});
    if (errorFd >= 0) fds.push_back({errorFd, POLLIN, 0});
    // The result is ignored: the 10 ms timeout is the loop's tick for the waitpid and deadline
    // checks, and an interrupted poll leaves every revents at 0.
    poll(fds.data(), fds.size(), 10);
    // Set on each round and cleared below as soon as any read appends data.
    drained = true;
    for (const pollfd& entry : fds) {
      if (entry.revents == 0) continue;
      if (entry.fd == inputFd) {
        ssize_t count =
            write(inputFd, options.input.data() + written, options.input.size() - written);
        if (count > 0) written += static_cast<std::size_t>(count);
        // With SIGPIPE ignored, a reader that has gone gives EPIPE here and the end is closed;
        // reaching the full size also closes it, so the child sees end of input.
        if ((count < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
          close(inputFd);
          inputFd = -1;
        }
        continue;
      }
      std::string& into = entry.fd == outputFd ? result.out : result.err;
      std::size_t before = into.size();
      // A hung-up pipe with no data left reads 0, so it is closed here.
      if (!readSome(entry.fd, into)) {
        close(entry.fd);
        (entry.fd == outputFd ? outputFd : errorFd) = -1;
      }
      if (into.size() != before) {
        lastData = Clock::now();
        drained = false;
      }
    }
  }
  // Whatever the program left running in its group goes with it.
  killpg(pid, SIGKILL);
  // Descriptors still open at a timeout or settle end are closed; ends closed in the loop are
  // already -1.
  for (int fd : {inputFd, outputFd, errorFd}) {
    if (fd >= 0) close(fd);
  }
  return result;
}

// Console sessions.

struct ConsoleSession::State {
  // The group leader's pid, which kill and the destructor pass to killpg.
  pid_t pid = -1;
  int master = -1;
  int outputFd = -1;
  int errorFd = -1;
  // Set once, by wait or kill; once set, wait returns it straight away.
  std::optional<ExitStatus> status;
  // Once true, waitUntilReady skips checking the terminal mode.
  bool ready = false;
  // Read by the reader thread without the mutex, hence atomic.
  std::atomic<bool> stop{false};
  // Guards the three descriptors, the three texts and lastData, which the reader thread and the
  // callers share.
  mutable std::mutex mutex;
  // Notified after every take, which wakes waitForScreen and wait.
  mutable std::condition_variable changed;
  std::string screen, out, err;
  Clock::time_point lastData = Clock::now();
  std::thread reader;

  std::vector<pollfd> openFds() const {
    std::vector<pollfd> fds;
    for (int fd : {master, outputFd, errorFd}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    return fds;
  }

  // Reads what poll found; the caller holds the mutex. The descriptors are
  // non-blocking, so a descriptor that another reader emptied gives EAGAIN.
  bool take(const std::vector<pollfd>& fds) {
    bool taken = false;
    for (const pollfd& entry : fds) {
      if (entry.revents == 0) continue;
      // The terminal's bytes go to screen, the output pipe's to out, and anything else to err.
      std::string& into = entry.fd == master ? screen : entry.fd == outputFd ? out : err;
      std::size_t before = into.size();
      if (!readSome(entry.fd, into)) {
        // The terminal gives EIO once no process holds it any more.
        close(entry.fd);
        (entry.fd == master ? master : entry.fd == outputFd ? outputFd : errorFd) = -1;
      }
      if (into.size() != before) {
        lastData = Clock::now();
        taken = true;
      }
    }
    // Notified even when nothing was appended, so a waiter also re-checks after a descriptor
    // closes.
    changed.notify_all();
    return taken;
  }

  // Polls without the mutex, so screen() and the other readers are not held up for the 10 ms poll.
  // take then reads under the mutex, by which time wait's drain may already have emptied a
  // descriptor.
  void readLoop() {
    while (!stop) {
      std::vector<pollfd> fds;
      {
        std::lock_guard lock(mutex);
        fds = openFds();
      }
      // Once all three descriptors are closed the thread ends, and the destructor's join returns
      // at once.
      if (fds.empty()) return;
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      std::lock_guard lock(mutex);
      take(fds);
    }
  }

  // Takes in everything that is already waiting; the caller holds the mutex.
  void drain() {
    while (true) {
      std::vector<pollfd> fds = openFds();
      // Repeats until a zero-timeout poll finds nothing or a round appends nothing.
      if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0 || !take(fds)) return;
    }
  }
};

ConsoleSession::ConsoleSession(const fs::path& program, const ConsoleOptions& options)
    : state_(std::make_unique<State>()) {
  ChildPlan plan = planFor(program, options.args, options.env, options.unsetEnv,
                           options.workingDirectory, options.clearEnvironment);
  int master = -1, terminal = -1;
  winsize size{};
  // 50 rows; the column count is the header's kConsoleColumns.
  size.ws_row = 50;
  size.ws_col = kConsoleColumns;
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) fail("openpty");
  // openpty's descriptors lack close-on-exec; with it the child keeps the terminal only through
  // startChild's dup2, and other children started later do not inherit it.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  // Ctrl+Z must reach the program as 0x1A, not stop it. ISIG stays on: Wine
  // turns the SIGINT of Ctrl+C into CTRL_C_EVENT for each process on the console.
  termios settings{};
  tcgetattr(terminal, &settings);
  settings.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(terminal, TCSANOW, &settings);

  int outputPipe[2] = {-1, -1}, errorPipe[2] = {-1, -1};
  // The terminal is always standard input and the controlling terminal; only output and error
  // vary.
  plan.fds[0] = terminal;
  plan.controllingTerminal = terminal;
  switch (options.stdoutTo) {
    case ConsoleOptions::Out::Terminal:
      plan.fds[1] = terminal;
      break;
    case ConsoleOptions::Out::Pipe:
      makePipe(outputPipe);
      plan.fds[1] = outputPipe[1];
      break;
    case ConsoleOptions::Out::File:
      plan.fds[1] = openOrFail(options.outputFile, O_WRONLY | O_CREAT | O_TRUNC);
      break;
  }
  if (options.stderrToTerminal) {
    plan.fds[2] = terminal;
  } else {
    makePipe(errorPipe);
    plan.fds[2] = errorPipe[1];
  }
  state_->pid = startChild(plan);
  // The parent drops its terminal end, so once the child and its descendants close theirs, reads
  // from the master give EIO and take closes it.
  close(terminal);
  if (outputPipe[1] >= 0) close(outputPipe[1]);
  if (errorPipe[1] >= 0) close(errorPipe[1]);
  // Only the File case leaves the parent holding a descriptor of its own in fds[1]; the Terminal
  // case closed it above and the Pipe case closed outputPipe[1].
  if (options.stdoutTo == ConsoleOptions::Out::File) close(plan.fds[1]);
  state_->master = master;
  state_->outputFd = outputPipe[0];
  state_->errorFd = errorPipe[0];
  // Non-blocking, as take requires.
  for (int fd : {master, outputPipe[0], errorPipe[0]}) {
    if (fd >= 0) setNonBlocking(fd);
  }
  // The thread gets a raw pointer; State outlives it because the destructor joins before state_ is
  // freed.
  state_->reader = std::thread([state = state_.get()] { state->readLoop(); });
}

ConsoleSession::~ConsoleSession() {
  // Kills and reaps first, then stops and joins the reader, and only then closes the descriptors
  // it was reading.
  kill();
  state_->stop = true;
  state_->reader.join();
  for (int fd : {state_->master, state_->outputFd, state_->errorFd}) {
    if (fd >= 0) close(fd);
  }
}

// Checks the master's terminal mode every 5 ms. It returns false if the master is closed,
// tcgetattr fails, the deadline passes, or a status was already taken by wait or kill; a child
// that exits is otherwise not noticed here.
bool ConsoleSession::waitUntilReady(std::chrono::milliseconds timeout) {
  if (state_->ready) return true;
  auto deadline = Clock::now() + timeout;
  while (true) {
    termios settings{};
    {
      std::lock_guard lock(state_->mutex);
      if (state_->master < 0) return false;
      if (tcgetattr(state_->master, &settings) != 0) return false;
    }
    // Wine's console has cleared ICANON, which the master sees as the terminal's own mode.
    if ((settings.c_lflag & ICANON) == 0) break;
    if (Clock::now() >= deadline || state_->status) return false;
    std::this_thread::sleep_for(5ms);
  }
  state_->ready = true;
  return true;
}

void ConsoleSession::type(std::string_view bytes) {
  // The result is ignored: after 20 s the bytes are written anyway.
  waitUntilReady(20s);
  writeToTerminal(bytes);
}

void ConsoleSession::sendCtrlC() { writeToTerminal("\x03"); }

// The master is read under the mutex and written without it. Partial writes are resumed; any error
// other than EAGAIN or EINTR, such as EIO after a hang-up, drops the rest.
void ConsoleSession::writeToTerminal(std::string_view bytes) {
  int master;
  {
    std::lock_guard lock(state_->mutex);
    master = state_->master;
  }
  while (master >= 0 && !bytes.empty()) {
    ssize_t count = write(master, bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (errno == EAGAIN) {
      std::this_thread::sleep_for(1ms);  // the terminal's input buffer is full
    } else if (errno != EINTR) {
      return;
    }
  }
}

std::string ConsoleSession::screen() const {
  // Returns a copy taken under the mutex, so the reader thread cannot change it mid-read.
  std::lock_guard lock(state_->mutex);
  return state_->screen;
}

std::string ConsoleSession::out() const {
  std::lock_guard lock(state_->mutex);
  return state_->out;
}

std::string ConsoleSession::err() const {
  std::lock_guard lock(state_->mutex);
  return state_->err;
}

bool ConsoleSession::waitForScreen(std::string_view text, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is checked first and again after each notify. The whole screen is searched, so
  // text shown before the call counts and returns true at once.
  return state_->changed.wait_for(lock, timeout,
                                  [&] { return state_->screen.find(text) != std::string::npos; });
}

std::optional<ExitStatus> ConsoleSession::wait(std::chrono::milliseconds timeout) {
  // A status taken earlier returns at once, without waiting again for output to settle.
  if (state_->status) return state_->status;
  auto deadline = Clock::now() + timeout;
  while (true) {
    int waitStatus = 0;
    if (waitpid(state_->pid, &waitStatus, WNOHANG) == state_->pid) {
      state_->status = statusOf(waitStatus);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  // Let the output settle, then take in what is still waiting.
  std::unique_lock lock(state_->mutex);
  // Restarted at the exit. The loop waits while the reader thread keeps bringing data, until 100
  // ms pass without any or all descriptors are closed.
  state_->lastData = Clock::now();
  while (Clock::now() - state_->lastData < kSettleTime &&
         (state_->outputFd >= 0 || state_->errorFd >= 0 || state_->master >= 0)) {
    state_->changed.wait_for(lock, 10ms);
  }
  // Under the lock the reader thread is held off, so drain takes whatever it has not read yet.
  state_->drain();
  return state_->status;
}

void ConsoleSession::kill() {
  // Signals the whole group; the leader is reaped only if no status was taken before.
  killpg(state_->pid, SIGKILL);
  if (!state_->status) {
    int waitStatus = 0;
    waitpid(state_->pid, &waitStatus, 0);
    state_->status = statusOf(waitStatus);
  }
}

// Agent reports.

std::optional<std::string> AgentReport::env(std::string_view name) const {
  for (const std::string& entry : environment) {
    // The name must be followed directly by '=', so "PATH" does not match a "PATHEXT=" entry; an
    // entry "A=" gives "" for "A".
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

namespace {

// Accepts \\, \r, \n, \t and \x with two hex digits. Any other escape, a trailing backslash, or a
// short or non-hex \x gives nullopt. "a\\tb" becomes a, TAB, b.
std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\':
        out += '\\';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // i is at 'x'; the two digits need positions i+1 and i+2, so i+2 must lie inside the
        // value.
        if (i + 2 >= value.size()) return std::nullopt;
        std::string hex(value.substr(i + 1, 2));
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
          return std::nullopt;
        }
        out += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<AgentReport> parseAgentReport(std::string_view text) {
  // A report must begin with its commandLine line; any other text, such as stray standard error,
  // is rejected here.
  if (!text.starts_with("commandLine=")) return std::nullopt;
  AgentReport report;
  std::size_t expectedArgs = 0;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    // A last line without its LF makes the whole text invalid.
    if (newline == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (line == "end") {
      // "end" must close the text, and the number of arg lines must equal argc; with no argc line
      // it must be 0.
      if (!text.empty() || report.args.size() != expectedArgs) return std::nullopt;
      return report;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, equals);
    std::optional<std::string> value = unescaped(line.substr(equals + 1));
    if (!value) return std::nullopt;
    if (key == "commandLine") {
      report.commandLine = *value;
    } else if (key == "argc") {
      // argc must be a plain decimal filling the whole value.
      auto [end, error] =
          std::from_chars(value->data(), value->data() + value->size(), expectedArgs);
      if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
    } else if (key == "arg" + std::to_string(report.args.size())) {
      report.args.push_back(*value);
    } else if (key == "stdin") {
      report.stdinKind = *value;
    } else if (key == "stdinRead") {
      report.stdinRead = *value;
    } else if (key == "stdout") {
      report.stdoutKind = *value;
    } else if (key == "stderr") {
      report.stderrKind = *value;
    } else if (key == "stderrWrite") {
      report.stderrWrite = *value;
    } else if (key == "stdoutWrite") {
      report.stdoutWrite = *value;
    } else if (key == "inherited") {
      report.inherited.push_back(*value);
    } else if (key == "currentDirectory") {
      report.currentDirectory = *value;
    } else if (key == "modulePath") {
      report.modulePath = *value;
    } else if (key == "env") {
      report.environment.push_back(*value);
    } else {
      return std::nullopt;
    }
  }
  // The text ran out without an "end" line.
  return std::nullopt;
}

std::string consoleText(std::string_view screen) {
  static constexpr std::string_view kHideCursor = "\x1b[?25l", kShowCursor = "\x1b[?25h";
  std::string text;
  while (!screen.empty()) {
    if (screen.starts_with(kHideCursor) || screen.starts_with(kShowCursor)) {
      // Both escapes have the same length, so one size serves either.
      screen.remove_prefix(kHideCursor.size());
    } else if (screen.starts_with("\r\r\n")) {
      text += '\n';
      screen.remove_prefix(3);
    } else {
      text += screen.front();
      screen.remove_prefix(1);
    }
  }
  return text;
}

std::string withoutStdoutWrite(std::string_view copy) {
  std::string text(copy);
  // The last stdoutWrite line is erased from its first character through its LF:
  // "a=1\nstdoutWrite=ok\nend\n" becomes "a=1\nend\n".
  const std::size_t at = text.rfind("\nstdoutWrite=");
  if (at == std::string::npos) return text;
  text.erase(at + 1, text.find('\n', at + 1) - at);
  return text;
}

std::string failureMessage(const std::string& err) {
  // The whole of err must match: a time stamp whose date has at least four digits, then any text
  // (LFs included, since [\s\S] takes them), then one final LF. The group is the text between the
  // stamp and that LF.
  static const std::regex kLine(R"(\d{4,}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([\s\S]*)\n)");
  std::smatch match;
  if (!std::regex_match(err, match, kLine)) {
    return "<not one failure line: " + err + ">";
  }
  return match[1];
}

std::string withoutWineClientErrors(std::string_view err) {
  // Wine writes the prefix, then perror's "<call>: <reason>\n", which may be
  // missing; nothing else is taken, so no text of the program can hide there.
  static const std::regex kWineClientError(R"(wine client error:[0-9a-f]+: ([a-z]+: [^\n]*\n)?)");
  // Every occurrence is removed: the thread number in lowercase hex and the optional "<call>:
  // <reason>" line after it.
  return std::regex_replace(std::string(err), kWineClientError, "");
}

std::string systemMessage(Layout& layout, std::uint32_t number) {
  const RunResult result =
      run(layout.addProgram("print_system_message.exe"), {.args = {std::to_string(number)}});
  // EXPECT rather than ASSERT: a bad status is recorded, but the output is still returned.
  EXPECT_EQ(result.status, 0);
  return result.out;
}

}  // namespace e2e
