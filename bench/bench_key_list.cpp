// Key list speed and size: loading an index the way a store opens a file (capacity reserved,
// append mode, keys added in descending order, one Reverse), and binary-search lookups on it.
// Reports keys per second for 100,000 and 1,000,000 keys (loading must scale linearly), the
// time per Find, and the heap bytes per key measured with the allocator's statistics.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/collation.h"
#include "qdb/support/key_list.h"

namespace {

constexpr std::int32_t kLargest = 1000000;

// Typical clip keys of 10 to 40 bytes: numbered clip names, captured titles made of words in
// mixed case, file-like names. Every key carries its own number, so no two compare equal.
std::vector<std::string> MakeKeys(std::int32_t count) {
  static const char* const kWords[] = {
      "Meeting", "notes",   "Invoice", "draft",    "Screenshot", "budget", "Report",
      "summary", "Address", "contact", "password", "Recipe",     "quote",  "Snippet",
      "SQL",     "query",   "email",   "Reply",    "todo",       "URL",    "Weekly"};
  std::mt19937 random(2024);
  auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
  std::vector<std::string> keys;
  keys.reserve(count);
  char number[16];
  for (std::int32_t i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%07d", i);
    std::string key;
    switch (random() % 4) {
      case 0:
        key = std::string("Clip") + number;
        break;
      case 1:
        key = word() + " " + word() + " " + number;
        break;
      case 2:
        key = word() + "_" + number + "." + (random() % 2 ? "txt" : "PNG");
        break;
      default:
        key = word() + " " + word() + " " + word() + " #" + number;
        break;
    }
    key.resize(std::min<std::size_t>(key.size(), 40));
    keys.push_back(std::move(key));
  }
  return keys;
}

// count keys in descending order of the case-insensitive comparison, as an index file holds
// its main entries.
const std::vector<std::string>& DescendingKeys(std::int32_t count) {
  static std::vector<std::pair<std::int32_t, std::vector<std::string>>> made;
  for (const auto& [n, keys] : made) {
    if (n == count) return keys;
  }
  std::vector<std::string> keys = MakeKeys(count);
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareKeys(a, b, false) > 0;
  });
  made.emplace_back(count, std::move(keys));
  return made.back().second;
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

template <typename List, typename AddOne>
void LoadBenchmark(benchmark::State& state, AddOne add_one) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::string>& keys = DescendingKeys(count);
  double bytes_per_key = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    auto list = std::make_unique<List>();
    list->SetSorted(true);
    list->SetCapacity(count);
    list->SetSorted(false);
    for (const std::string& key : keys) add_one(*list, key);
    list->Reverse();
    benchmark::DoNotOptimize(list->Count());
    state.PauseTiming();
    bytes_per_key = static_cast<double>(HeapInUse() - before) / count;
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["bytes_per_key"] = bytes_per_key;
}

// What a store does: one TIndex per key.
void BM_LoadIndex(benchmark::State& state) {
  LoadBenchmark<TIndexList>(state, [](TIndexList& list, const std::string& key) {
    list.Add(key, std::make_unique<TIndex>());
  });
}
BENCHMARK(BM_LoadIndex)->Arg(100000)->Arg(kLargest)->Unit(benchmark::kMillisecond);

// The key list alone, without attached objects.
void BM_LoadKeys(benchmark::State& state) {
  LoadBenchmark<TQDBStringList>(
      state, [](TQDBStringList& list, const std::string& key) { list.Add(key, nullptr); });
}
BENCHMARK(BM_LoadKeys)->Arg(100000)->Arg(kLargest)->Unit(benchmark::kMillisecond);

// Finds of every held key in random order, plus as many keys that are not held.
void BM_Find(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::string>& keys = DescendingKeys(count);
  TQDBStringList list;
  list.SetCapacity(count);
  for (const std::string& key : keys) list.Add(key, nullptr);
  list.Reverse();

  std::vector<std::string> probes;
  probes.reserve(2 * keys.size());
  for (const std::string& key : keys) {
    probes.push_back(key);
    probes.push_back(key + "~");
  }
  std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
  probes.resize(count);

  std::int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& probe : probes) {
      std::int32_t index = 0;
      found += list.Find(probe, index);
      benchmark::DoNotOptimize(index);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["ns_per_find"] = benchmark::Counter(
      static_cast<double>(count) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["found_share"] = static_cast<double>(found) / (state.iterations() * count);
}
BENCHMARK(BM_Find)->Arg(100000)->Arg(kLargest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
