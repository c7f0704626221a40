#include "app/run/clip_digest.h"

#include <charconv>
#include <string>

namespace {

constexpr std::uint64_t kP1 = 11400714785074694791ULL;
constexpr std::uint64_t kP2 = 14029467366897019727ULL;
constexpr std::uint64_t kP3 = 1609587929392839161ULL;
constexpr std::uint64_t kP4 = 9650029242287828579ULL;
constexpr std::uint64_t kP5 = 2870177450012600261ULL;

std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian reads, whatever the machine's order, so that a digest never depends on it.
// Written as one expression of shifted bytes, which compilers turn into a single load on a
// little-endian machine (a loop over the bytes stays a loop, and was most of the hashing time).
std::uint32_t Read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t Read64(const unsigned char* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24 |
         static_cast<std::uint64_t>(p[4]) << 32 | static_cast<std::uint64_t>(p[5]) << 40 |
         static_cast<std::uint64_t>(p[6]) << 48 | static_cast<std::uint64_t>(p[7]) << 56;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kP2;
  acc = Rotl(acc, 31);
  return acc * kP1;
}

std::uint64_t Merge(std::uint64_t acc, std::uint64_t value) {
  acc ^= Round(0, value);
  return acc * kP1 + kP4;
}

// XXH64 of the same bytes under two seeds in one pass: the eight lanes of the two hashes are
// independent, so the processor works on them side by side and the bytes are read once. Each
// result is the plain XXH64 of its seed.
TClipDigest Xxh64Pair(std::string_view bytes, std::uint64_t seed_a, std::uint64_t seed_b) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  std::uint64_t h[2];
  if (bytes.size() >= 32) {
    std::uint64_t a1 = seed_a + kP1 + kP2, a2 = seed_a + kP2, a3 = seed_a, a4 = seed_a - kP1;
    std::uint64_t b1 = seed_b + kP1 + kP2, b2 = seed_b + kP2, b3 = seed_b, b4 = seed_b - kP1;
    const unsigned char* const limit = end - 32;
    do {
      const std::uint64_t w1 = Read64(p), w2 = Read64(p + 8), w3 = Read64(p + 16),
                          w4 = Read64(p + 24);
      a1 = Round(a1, w1);
      b1 = Round(b1, w1);
      a2 = Round(a2, w2);
      b2 = Round(b2, w2);
      a3 = Round(a3, w3);
      b3 = Round(b3, w3);
      a4 = Round(a4, w4);
      b4 = Round(b4, w4);
      p += 32;
    } while (p <= limit);
    h[0] = Rotl(a1, 1) + Rotl(a2, 7) + Rotl(a3, 12) + Rotl(a4, 18);
    h[0] = Merge(Merge(Merge(Merge(h[0], a1), a2), a3), a4);
    h[1] = Rotl(b1, 1) + Rotl(b2, 7) + Rotl(b3, 12) + Rotl(b4, 18);
    h[1] = Merge(Merge(Merge(Merge(h[1], b1), b2), b3), b4);
  } else {
    h[0] = seed_a + kP5;
    h[1] = seed_b + kP5;
  }
  // The tail (under 32 bytes) and the final mix, for each hash.
  TClipDigest digest;
  for (int k = 0; k < 2; ++k) {
    std::uint64_t v = h[k] + bytes.size();
    const unsigned char* q = p;
    for (; q + 8 <= end; q += 8) {
      v ^= Round(0, Read64(q));
      v = Rotl(v, 27) * kP1 + kP4;
    }
    if (q + 4 <= end) {
      v ^= static_cast<std::uint64_t>(Read32(q)) * kP1;
      v = Rotl(v, 23) * kP2 + kP3;
      q += 4;
    }
    for (; q < end; ++q) {
      v ^= *q * kP5;
      v = Rotl(v, 11) * kP1;
    }
    v ^= v >> 33;
    v *= kP2;
    v ^= v >> 29;
    v *= kP3;
    v ^= v >> 32;
    digest[static_cast<std::size_t>(k)] = v;
  }
  return digest;
}

void AppendText(std::string& out, std::string_view text) {
  char length[24];
  const auto end = std::to_chars(length, length + sizeof(length), text.size()).ptr;
  out.append(length, end);
  out += ':';
  out += text;
}

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  AppendText(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

TClipDigest BytesDigest(std::string_view bytes) {
  return Xxh64Pair(bytes, 0, 0x9E3779B97F4A7C15ULL);
}

TClipDigest RowDigest(const TClipRow& row) {
  // One buffer per thread, reused: digesting a row allocates nothing once it is large enough.
  thread_local std::string encoded;
  encoded.clear();
  AppendNumber(encoded, row.CatID);
  for (const std::string* text :
       {&row.Name, &row.Size, &row.Date, &row.Window, &row.Type, &row.URL, &row.HotkeyChars}) {
    AppendText(encoded, *text);
  }
  AppendNumber(encoded, row.HotkeyAction);
  AppendText(encoded, row.Notes);
  return BytesDigest(encoded);
}

TClipDigest PayloadDigest(std::string_view bytes) { return BytesDigest(bytes); }
