#include "qdb/protect/cipher.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::uint32_t kMultiplier = 1664525u;
constexpr std::uint32_t kIncrement = 1013904223u;

constexpr std::uint32_t Step(std::uint32_t s) { return s * kMultiplier + kIncrement; }

// The generator is a serial chain; to keep the transform near memory speed, kLanes outputs
// are computed side by side, each lane jumping kLanes steps at once: s' = s * kJumpMul +
// kJumpAdd equals kLanes ordinary steps. Sixteen lanes fill two AVX2 registers.
constexpr std::size_t kLanes = 16;

constexpr std::uint32_t JumpMultiplier() {
  std::uint32_t m = 1;
  for (std::size_t i = 0; i < kLanes; ++i) m *= kMultiplier;
  return m;
}
constexpr std::uint32_t JumpIncrement() {
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < kLanes; ++i) c = Step(c);
  return c;
}
constexpr std::uint32_t kJumpMul = JumpMultiplier();
constexpr std::uint32_t kJumpAdd = JumpIncrement();

std::uint32_t FoldKey(const TDigest& key) {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < key.size(); i += 4) {
    s ^= std::uint32_t{key[i]} | (std::uint32_t{key[i + 1]} << 8) |
         (std::uint32_t{key[i + 2]} << 16) | (std::uint32_t{key[i + 3]} << 24);
  }
  return s;
}

// XORs the four bytes at p with mask: the first byte with bits 0-7, the last with bits 24-31.
inline void XorWord(std::uint8_t* p, std::uint32_t mask) {
  if constexpr (std::endian::native == std::endian::big) {
    mask = (mask >> 24) | ((mask >> 8) & 0xFF00u) | ((mask << 8) & 0xFF0000u) | (mask << 24);
  }
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  word ^= mask;
  std::memcpy(p, &word, 4);
}

// On x86-64 the lane loop is also compiled for AVX2, which has a vector 32-bit multiply; the
// loader picks that version when the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QDB_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QDB_VECTOR_CLONES
#endif

// XORs the first whole multiple of kLanes words at p with the stream starting at output next;
// returns the output that follows them.
QDB_VECTOR_CLONES std::uint32_t XorLanes(std::uint8_t* p, std::size_t words, std::uint32_t next) {
  if (words < kLanes) return next;
  std::uint32_t lane[kLanes];
  lane[0] = next;
  for (std::size_t j = 1; j < kLanes; ++j) lane[j] = Step(lane[j - 1]);
  for (std::size_t w = 0; w + kLanes <= words; w += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      XorWord(p + 4 * (w + j), lane[j]);
      lane[j] = lane[j] * kJumpMul + kJumpAdd;
    }
  }
  return lane[0];
}

}  // namespace

TKeystreamPosition KeystreamStart(const TDigest& key) { return Step(FoldKey(key)); }

TKeystreamPosition CipherContinue(void* buffer, std::int32_t count, TKeystreamPosition next) {
  if (count <= 0) return next;
  auto* p = static_cast<std::uint8_t*>(buffer);
  const auto words = static_cast<std::size_t>(count) / 4;

  next = XorLanes(p, words, next);
  std::size_t w = words / kLanes * kLanes;
  for (; w < words; ++w) {
    XorWord(p + 4 * w, next);
    next = Step(next);
  }
  for (std::size_t i = 4 * words; i < static_cast<std::size_t>(count); ++i) {
    p[i] ^= static_cast<std::uint8_t>(next);
    next = Step(next);
  }
  return next;
}

void CipherBlock(void* buffer, std::int32_t count, const TDigest& key) {
  CipherContinue(buffer, count, KeystreamStart(key));
}
