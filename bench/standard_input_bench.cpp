// Reading a large input from a pipe: readStandardInput against a plain read
// loop, in the same run, on the same kind of pipe.
//
// Each measurement runs in a child process of its own, so that its peak
// resident memory is its own: a writer thread feeds a real pipe with the
// input, the reader gathers it whole, and the child reports the time and the
// growth of its peak resident set over the gathering. The stand-in's ReadFile
// reads that pipe and reports ERROR_BROKEN_PIPE at its end, as Windows does.
//
// Usage: standard_input_bench [MiB [repetitions]]   (default 1024 MiB, 3)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_windows.h"
#include "standard_input.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Measurement {
  double seconds = 0;
  double peakMiB = 0;  // growth of the peak resident set while gathering
  std::size_t bytes = 0;
};

char byteAt(std::size_t position) { return static_cast<char>(position % 251); }

// Peak and current resident set of this process, in KiB.
long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field))
      return std::strtol(line.c_str() + std::char_traits<char>::length(field), nullptr, 10);
  }
  return -1;
}

// Resets the peak resident set to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool contentIsRight(const std::string& text, std::size_t total) {
  if (text.size() != total) return false;
  for (std::size_t i = 0; i < total; i += 4093) {
    if (text[i] != byteAt(i)) return false;
  }
  return total == 0 || text.back() == byteAt(total - 1);
}

// Writes `total` bytes into the pipe, then closes it.
void feed(int fd, std::size_t total) {
  // A whole number of periods of the pattern, so that every block is the same.
  std::vector<char> block(251 * 4096);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = byteAt(i);
  std::size_t written = 0;
  while (written < total) {
    std::size_t count = std::min(block.size(), total - written);
    std::size_t done = 0;
    while (done < count) {
      ssize_t n = write(fd, block.data() + done, count - done);
      if (n < 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    written += count;
  }
  close(fd);
}

std::string gatherPlain(int fd) {
  std::string text;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) std::abort();
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

std::string gatherLauncher(int fd) {
  launcher::testing::FakeWindows fake;
  fake.onReadFile = [&](launcher::Handle, void* buffer, std::uint32_t size, std::uint32_t* read) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0) std::abort();
    *read = static_cast<std::uint32_t>(n);
    if (n == 0) return fake.fail(launcher::win::ERROR_BROKEN_PIPE, false);
    return true;
  };
  auto result = readStandardInput(fake, {fake.stdInput, launcher::StreamKind::stream});
  if (result.err) std::abort();
  return std::move(result.value);
}

// One measurement in a child process; the child reports through a pipe.
Measurement measure(bool plain, std::size_t total) {
  int report[2];
  if (pipe(report) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    int data[2];
    if (pipe(data) != 0) std::abort();
    fcntl(data[0], F_SETPIPE_SZ, 1 << 20);
    std::thread writer(feed, data[1], total);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer's block is resident
    resetPeak();
    const long before = statusKiB("VmRSS:");
    const auto start = Clock::now();
    std::string text = plain ? gatherPlain(data[0]) : gatherLauncher(data[0]);
    const auto end = Clock::now();
    const long peak = statusKiB("VmHWM:");
    writer.join();
    Measurement m{std::chrono::duration<double>(end - start).count(), (peak - before) / 1024.0,
                  text.size()};
    if (!contentIsRight(text, total)) m.bytes = 0;
    if (write(report[1], &m, sizeof m) != sizeof m) std::abort();
    _exit(0);
  }
  close(report[1]);
  Measurement m;
  if (read(report[0], &m, sizeof m) != sizeof m) std::abort();
  close(report[0]);
  waitpid(child, nullptr, 0);
  if (m.bytes != total) {
    std::fprintf(stderr, "wrong content\n");
    std::exit(1);
  }
  return m;
}

// The median time of the repetitions, with the largest peak.
Measurement median(bool plain, std::size_t total, int repetitions) {
  std::vector<Measurement> runs;
  for (int i = 0; i < repetitions; ++i) runs.push_back(measure(plain, total));
  std::sort(runs.begin(), runs.end(),
            [](const Measurement& a, const Measurement& b) { return a.seconds < b.seconds; });
  Measurement m = runs[runs.size() / 2];
  for (const Measurement& r : runs) m.peakMiB = std::max(m.peakMiB, r.peakMiB);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::size_t total = mib << 20;

  const Measurement plain1 = median(true, total, repetitions);
  const Measurement ours1 = median(false, total, repetitions);
  const Measurement plain2 = median(true, 2 * total, repetitions);
  const Measurement ours2 = median(false, 2 * total, repetitions);

  const auto line = [&](const char* name, std::size_t bytes, const Measurement& m,
                        const Measurement& base) {
    std::printf("%-18s %6zu MiB  %7.3f s  %7.0f MiB peak  time %.2fx  peak %.2fx of plain\n", name,
                bytes >> 20, m.seconds, m.peakMiB, m.seconds / base.seconds,
                m.peakMiB / base.peakMiB);
  };
  line("plain read loop", total, plain1, plain1);
  line("readStandardInput", total, ours1, plain1);
  line("plain read loop", 2 * total, plain2, plain2);
  line("readStandardInput", 2 * total, ours2, plain2);
  std::printf("twice the input: readStandardInput %.2fx the time, plain read loop %.2fx\n",
              ours2.seconds / ours1.seconds, plain2.seconds / plain1.seconds);
  return 0;
}
