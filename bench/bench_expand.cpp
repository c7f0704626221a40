// ExpandItem on a text-like item of about 1 MB, read from a file as the store reads it, beside
// memcpy of the expanded size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "qdb/support/expand.h"
#include "qdb/testing/lzrw_compress.h"
#include "tests/support/temp_dir.h"

namespace {

// One MiB of text; BM_ExpandItem's size check compares the expanded result against this exact
// figure.
constexpr std::size_t kItemSize = 1 << 20;

const std::string& Text() {
  // A function-local static, so both benchmarks and main's check share one text, built on first
  // call.
  static const std::string text = TextLikeData(kItemSize);
  return text;
}

void BM_ExpandItem(benchmark::State& state) {
  TTestDir dir;
  const std::string stored = CompressItem(Text());
  // The compressed item goes through a real temporary file, so each expansion reads from a file
  // stream.
  WriteFileBytes(dir.File("item"), stored);
  TFileStream source(dir.File("item"), fmOpenRead);
  const auto length = static_cast<std::int32_t>(stored.size());
  for (auto _ : state) {
    // Each iteration rewinds, since the previous expansion left the stream past the item.
    source.Seek(0, soFromBeginning);
    TMemoryStream destination;
    ExpandItem(source, destination, length);
    // A wrong size ends the run with an error instead of timing a broken expansion.
    if (destination.Size() != static_cast<std::int64_t>(kItemSize)) {
      state.SkipWithError("expansion gave a different size");
      break;
    }
    benchmark::DoNotOptimize(destination.Data());
  }
  // Throughput counts expanded bytes, so it sits beside memcpy's figure; stored_bytes keeps the
  // compressed size.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kItemSize));
  state.counters["stored_bytes"] = static_cast<double>(stored.size());
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<char> target(kItemSize);
  for (auto _ : state) {
    std::memcpy(target.data(), Text().data(), kItemSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kItemSize));
}

BENCHMARK(BM_ExpandItem)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // The item must expand to the text it was made from, or the timing means nothing.
  {
    TTestDir dir;
    WriteFileBytes(dir.File("item"), CompressItem(Text()));
    TFileStream source(dir.File("item"), fmOpenRead);
    TMemoryStream destination;
    // The file's size is the item length, the same figure as stored.size() in the benchmark.
    ExpandItem(source, destination, static_cast<std::int32_t>(source.Size()));
    if (destination.ToString() != Text()) {
      std::fprintf(stderr, "the compressed item does not expand to its text\n");
      return EXIT_FAILURE;
    }
  }
  return RunWithRatio(argc, argv, "BM_ExpandItem", "BM_Memcpy");
}
