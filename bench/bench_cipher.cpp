// CipherBlock on a 512 KB buffer beside memcpy of the same buffer: the cipher runs over every
// transfer chunk of a protected file and must stay well within memory speed.
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "qdb/protect/cipher.h"

namespace {

constexpr std::int32_t kSize = 524288;

std::vector<std::uint8_t> Filled() {
  std::vector<std::uint8_t> data(kSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  return data;
}

void BM_CipherBlock(benchmark::State& state) {
  auto buffer = Filled();
  const TDigest key = StringDigest("benchmark password");
  for (auto _ : state) {
    CipherBlock(buffer.data(), kSize, key);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Memcpy(benchmark::State& state) {
  const auto source = Filled();
  std::vector<std::uint8_t> target(kSize);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(BM_CipherBlock)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return RunWithRatio(argc, argv, "BM_CipherBlock", "BM_Memcpy"); }
