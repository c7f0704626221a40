// Speed of platform::CompareKeys against a memcmp-style comparison of the same key pairs.
//
// The pairs are those a binary search compares: clip-like keys of 8 to 40 bytes (mixed-case
// words, digits, spaces, some hyphens and apostrophes) are sorted, then looked up, half of them
// present and half slightly changed, and every (stored key, searched key) pair the search
// compares is recorded. The later steps of a search compare keys sharing long prefixes.
// At the end the program prints the ratio of each comparison's time to the memcmp-style one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/collation.h"

namespace {

constexpr int kKeyCount = 4096;
constexpr int kLookups = 2048;

std::string MakeKey(std::mt19937& random) {
  static const char* const kWords[] = {
      "Clip",    "Meeting", "notes",   "Invoice", "report",  "Draft",    "budget", "e-mail",
      "Q3",      "John's",  "address", "Login",   "URL",     "snippet",  "TODO",   "follow-up",
      "Project", "alpha",   "code",    "SQL",     "query",   "Shopping", "list",   "Recipe",
      "phone",   "Number",  "travel",  "Berlin",  "minutes", "Summary",  "README", "config"};
  constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  std::string key;
  const int words = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < words; ++i) {
    if (i > 0) key += random() % 5 == 0 ? "-" : " ";
    key += kWords[random() % kWordCount];
  }
  if (random() % 2 == 0) key += " " + std::to_string(random() % 10000);
  while (key.size() < 8) key += static_cast<char>('0' + random() % 10);
  if (key.size() > 40) key.resize(40);
  return key;
}

// A key near `key`: one byte changed, case flipped, or one byte removed.
std::string Perturb(std::string key, std::mt19937& random) {
  const std::size_t at = random() % key.size();
  switch (random() % 3) {
    case 0:
      key[at] = static_cast<char>('a' + random() % 26);
      break;
    case 1:
      key[at] = static_cast<char>(key[at] ^ 0x20);
      break;
    default:
      key.erase(at, 1);
  }
  return key;
}

using KeyPairs = std::vector<std::pair<std::string, std::string>>;

// The (stored key, searched key) pairs of binary searches over sorted keys.
KeyPairs SearchPairs(bool case_sensitive) {
  std::mt19937 random(12345);
  std::vector<std::string> keys;
  for (int i = 0; i < kKeyCount; ++i) keys.push_back(MakeKey(random));
  const auto less = [&](const std::string& a, const std::string& b) {
    return platform::CompareKeys(a, b, case_sensitive) < 0;
  };
  std::sort(keys.begin(), keys.end(), less);
  keys.erase(std::unique(keys.begin(), keys.end(),
                         [&](const std::string& a, const std::string& b) {
                           return platform::CompareKeys(a, b, case_sensitive) == 0;
                         }),
             keys.end());
  KeyPairs pairs;
  for (int i = 0; i < kLookups; ++i) {
    std::string probe = keys[random() % keys.size()];
    if (i % 2) probe = Perturb(probe, random);
    int low = 0, high = static_cast<int>(keys.size()) - 1;
    while (low <= high) {
      const int mid = (low + high) / 2;
      pairs.emplace_back(keys[mid], probe);
      const int c = platform::CompareKeys(keys[mid], probe, case_sensitive);
      if (c == 0) break;
      if (c < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
  }
  return pairs;
}

const KeyPairs& Pairs(bool case_sensitive) {
  static const KeyPairs with_case = SearchPairs(true);
  static const KeyPairs ignoring_case = SearchPairs(false);
  return case_sensitive ? with_case : ignoring_case;
}

int MemcmpStyle(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void RunPairs(benchmark::State& state, bool case_sensitive, bool collate) {
  const KeyPairs& pairs = Pairs(case_sensitive);
  for (auto _ : state) {
    int sum = 0;
    for (const auto& [a, b] : pairs) {
      sum += collate ? platform::CompareKeys(a, b, case_sensitive) : MemcmpStyle(a, b);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.size()));
  state.counters["pairs"] = static_cast<double>(pairs.size());
}

void BM_MemcmpStyle_WithCase(benchmark::State& s) { RunPairs(s, true, false); }
void BM_CompareKeys_WithCase(benchmark::State& s) { RunPairs(s, true, true); }
void BM_MemcmpStyle_IgnoreCase(benchmark::State& s) { RunPairs(s, false, false); }
void BM_CompareKeys_IgnoreCase(benchmark::State& s) { RunPairs(s, false, true); }

BENCHMARK(BM_MemcmpStyle_WithCase);
BENCHMARK(BM_CompareKeys_WithCase);
BENCHMARK(BM_MemcmpStyle_IgnoreCase);
BENCHMARK(BM_CompareKeys_IgnoreCase);

// Console output plus the time per comparison of each run, for the ratios printed at the end
// (the median of the repetitions when --benchmark_repetitions is given).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const double pairs = run.counters.at("pairs");
      const double ns = run.GetAdjustedCPUTime() / pairs;  // the default unit is ns
      if (median || !medians_.count(run.run_name.function_name)) {
        times_[run.run_name.function_name] = ns;
        if (median) medians_[run.run_name.function_name] = true;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* flag : {"WithCase", "IgnoreCase"}) {
      const double base = times_[std::string("BM_MemcmpStyle_") + flag];
      const double collate = times_[std::string("BM_CompareKeys_") + flag];
      if (base > 0 && collate > 0) {
        std::cout << flag << ": CompareKeys " << collate << " ns/pair, memcmp-style " << base
                  << " ns/pair, ratio " << collate / base << "\n";
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
