// Store speed on files made in the run (in the store's private temporary folder):
// - open + walk + Get of every item + close of a store of 100,000 items of 1 KB, read-only
//   (the file is only read) and rewriting (the close packs the file again, as the migration's
//   stores do); bench/store_ratio.sh sets the same cycle beside `cat FILE > /dev/null`;
// - Find of random present keys in a store of 1,000,000 items: the time per iteration is the
//   time of one Find (100,000 random keys taken in turn).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/store_files.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "platform/temp_folder.h"
#include "qdb/qdb.h"

namespace {

constexpr int kWalkItems = 100000;
constexpr int kWalkItemSize = 1024;
constexpr int kFindItems = 1000000;
constexpr int kFindKeys = 100000;

std::vector<std::string> g_made_files;

// Makes the file once per run; main deletes it at the end.
std::string MadeFile(const std::string& name, int count, int item_size) {
  const std::string path = platform::TempFolder() + name;
  for (const std::string& p : g_made_files) {
    if (p == path) return p;
  }
  bench_store::WriteStoreFile(path, count, item_size);
  g_made_files.push_back(path);
  return path;
}

std::string WalkFile() { return MadeFile("walk.qdb", kWalkItems, kWalkItemSize); }

void BM_StoreWalk(benchmark::State& state, bool read_only) {
  const std::string file = WalkFile();
  for (auto _ : state) {
    TQDB store;
    store.SetReadOnly(read_only);
    store.SetFileName(file);
    int items = 0;
    store.First();
    for (;;) {
      TMemoryStream item;
      store.Get(item);
      benchmark::DoNotOptimize(item.Data());
      ++items;
      if (store.Eof()) break;
      store.Next();
    }
    store.SetFileName("");
    if (items != kWalkItems) state.SkipWithError("the walk missed items");
  }
  state.SetBytesProcessed(state.iterations() * platform::FileSize(file));
  state.SetItemsProcessed(state.iterations() * kWalkItems);
}

void BM_Find(benchmark::State& state) {
  const std::string file = MadeFile("find.qdb", kFindItems, 16);
  TQDB store;
  store.SetReadOnly(true);
  store.SetFileName(file);
  std::mt19937 random(2024);
  std::vector<std::string> keys;
  keys.reserve(kFindKeys);
  for (int i = 0; i < kFindKeys; ++i) keys.push_back(bench_store::ItemKey(random() % kFindItems));
  std::size_t next = 0;
  for (auto _ : state) {
    if (!store.Find(keys[next])) state.SkipWithError("a present key was not found");
    if (++next == keys.size()) next = 0;
  }
  store.SetFileName("");
}

BENCHMARK_CAPTURE(BM_StoreWalk, read_only, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_StoreWalk, rewriting, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_Find)->Iterations(kFindKeys)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& path : g_made_files) platform::DeleteFile(path);
  return 0;
}
