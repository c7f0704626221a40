/*
 * Computes the SHA-1 digest of a string in one pass. StringDigest feeds each whole 64-byte block
 * to TSha1State::Compress, then pads the remaining bytes into one or two more blocks and
 * compresses those. Compress reads a block as sixteen big-endian words, widens them to eighty and
 * folds eighty rounds into the five words h, which are written out most significant byte first.
 */
#include "qdb/protect/digest.h"

#include <cstddef>

namespace {

constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

struct TSha1State {
  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

  void Compress(const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
      w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
             (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
    }
    // Each later word mixes four earlier ones, so all sixteen input words reach every round.
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      std::uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = temp;
    }
    // Adding the block's result onto the previous words chains each block to all before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
};

}  // namespace

TDigest StringDigest(std::string_view text) {
  TSha1State state;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();

  // The largest multiple of 64 not above the size: for 130 bytes it is 128, leaving 2.
  std::size_t whole = size - size % 64;
  for (std::size_t at = 0; at < whole; at += 64) state.Compress(bytes + at);

  // Padding: the tail, a 0x80 byte, zeros, and the length in bits as a big-endian 64-bit
  // number; one block when the tail leaves room for the nine bytes, two otherwise.
  std::uint8_t tail[128] = {};
  const std::size_t rest = size - whole;
  for (std::size_t i = 0; i < rest; ++i) tail[i] = bytes[whole + i];
  tail[rest] = 0x80;
  // For example, 55 leftover bytes plus nine fill exactly 64, so one block; 56 need 128.
  const std::size_t tail_size = rest + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t at = 0; at < tail_size; at += 64) state.Compress(tail + at);

  TDigest digest;
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state.h[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state.h[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state.h[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state.h[i]);
  }
  return digest;
}
