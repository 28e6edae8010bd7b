// The duplicate-name merge against a naive merge that scans its output for
// each entry, and against a plain copy of the entries (the memory cost of any
// merge). The scan's time per entry grows in proportion to the size; the
// merge's, one hash lookup per entry, grows far more slowly, though faster
// than the copy's once its table outgrows the caches.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"

namespace {

// The pieces joined. (Built with += : GCC 12 warns wrongly on "..." + string.)
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) {
    text += piece;
  }
  return text;
}

// An environment of n entries: one in ten repeats an earlier name in upper
// case, one in fifty has no "=", one in fifty begins with "=".
std::vector<std::string> makeEnvironment(std::size_t n) {
  std::mt19937 random(42);
  std::vector<std::string> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t kind = random() % 50;
    const std::string number = std::to_string(i);
    if (kind == 0) {
      entries.push_back(joined({"NOEQUALS", number}));
    } else if (kind == 1) {
      entries.push_back(joined({"=C:=C:\\dir", number}));
    } else if (kind < 7 && i > 0) {
      entries.push_back(joined({"VARIABLE_", std::to_string(random() % i), "=again", number}));
    } else {
      entries.push_back(joined({"Variable_", number, "=value_", number}));
    }
  }
  return entries;
}

std::string asciiLower(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// The same rule, written as a scan of the output for each entry (names here
// are all ASCII, so ASCII lowering is the whole rule).
std::vector<std::string> naiveMerge(const std::vector<std::string>& entries) {
  std::vector<std::string> merged;
  std::vector<std::string> keys;  // lower-cased names of `merged`; empty for no "="
  std::vector<bool> named;
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      merged.push_back(entry);
      keys.emplace_back();
      named.push_back(false);
      continue;
    }
    const std::string key = asciiLower(std::string_view(entry).substr(0, equals));
    bool found = false;
    for (std::size_t j = 0; j < merged.size(); ++j) {
      if (named[j] && keys[j] == key) {
        merged[j] = entry;
        found = true;
        break;
      }
    }
    if (!found) {
      merged.push_back(entry);
      keys.push_back(key);
      named.push_back(true);
    }
  }
  return merged;
}

// The floor: every merge copies each entry into its result.
std::vector<std::string> copyOnly(const std::vector<std::string>& entries) { return entries; }

template <auto merge>
void runMerge(benchmark::State& state) {
  const std::vector<std::string> entries =
      makeEnvironment(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(merge(entries));
  }
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(entries.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Merge(benchmark::State& state) { runMerge<launcher::mergeDuplicateNames>(state); }
void BM_NaiveMerge(benchmark::State& state) { runMerge<naiveMerge>(state); }
void BM_CopyOnly(benchmark::State& state) { runMerge<copyOnly>(state); }

BENCHMARK(BM_Merge)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOnly)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveMerge)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
