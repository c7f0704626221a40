/*
 * Computes clip digests as a pair of 64-bit XXH64 hashes of the same bytes under two seeds.
 * RowDigest encodes a row's fields as length-prefixed texts and digests that encoding, while
 * PayloadDigest digests payload bytes as they are.
 */
#include "app/clip_digest.h"

#include <string>

namespace {

constexpr std::uint64_t kP1 = 11400714785074694791ULL;
constexpr std::uint64_t kP2 = 14029467366897019727ULL;
constexpr std::uint64_t kP3 = 1609587929392839161ULL;
constexpr std::uint64_t kP4 = 9650029242287828579ULL;
constexpr std::uint64_t kP5 = 2870177450012600261ULL;

// Every caller passes r between 1 and 31, so neither shift reaches 64.
std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian reads, whatever the machine's order, so that a digest never depends on it.
std::uint64_t Read64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Builds from the highest byte down, so p[0] ends in the low eight bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint32_t Read32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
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

std::uint64_t Xxh64(std::string_view bytes, std::uint64_t seed) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  std::uint64_t h;
  // Inputs of 32 bytes or more are first consumed as 32-byte stripes over four lanes; shorter
  // inputs start from seed plus kP5.
  if (bytes.size() >= 32) {
    std::uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
    // limit is the last start where a whole stripe fits: for 70 bytes, stripes at 0 and 32 are
    // taken and p stops at 64.
    const unsigned char* const limit = end - 32;
    do {
      v1 = Round(v1, Read64(p));
      v2 = Round(v2, Read64(p + 8));
      v3 = Round(v3, Read64(p + 16));
      v4 = Round(v4, Read64(p + 24));
      p += 32;
    } while (p <= limit);
    h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
    h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
  } else {
    h = seed + kP5;
  }
  // The tail of under 32 bytes goes as 8-byte words, then at most one 4-byte word, then single
  // bytes; the 6 bytes left of 70 give one 4-byte word and two single bytes.
  h += bytes.size();
  for (; p + 8 <= end; p += 8) {
    h ^= Round(0, Read64(p));
    h = Rotl(h, 27) * kP1 + kP4;
  }
  if (p + 4 <= end) {
    h ^= static_cast<std::uint64_t>(Read32(p)) * kP1;
    h = Rotl(h, 23) * kP2 + kP3;
    p += 4;
  }
  for (; p < end; ++p) {
    h ^= *p * kP5;
    h = Rotl(h, 11) * kP1;
  }
  // The final shifts and multiplies spread every input bit across the whole result.
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

// Name "a:b" becomes "3:a:b", so a colon inside a field is never taken for a boundary between
// fields.
void AppendText(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

}  // namespace

TClipDigest BytesDigest(std::string_view bytes) {
  // The two seeds give the digest's two halves from one pass each over the same bytes.
  return {Xxh64(bytes, 0), Xxh64(bytes, 0x9E3779B97F4A7C15ULL)};
}

TClipDigest RowDigest(const TClipRow& row) {
  std::string encoded;
  encoded.reserve(64 + row.Name.size() + row.Notes.size() + row.Window.size() + row.URL.size());
  // Field order is part of the encoding, so reordering these appends changes every row digest.
  AppendText(encoded, std::to_string(row.CatID));
  for (const std::string* text :
       {&row.Name, &row.Size, &row.Date, &row.Window, &row.Type, &row.URL, &row.HotkeyChars}) {
    AppendText(encoded, *text);
  }
  AppendText(encoded, std::to_string(row.HotkeyAction));
  AppendText(encoded, row.Notes);
  return BytesDigest(encoded);
}

// A zero-byte payload gets the digest of the empty text.
TClipDigest PayloadDigest(std::string_view bytes) { return BytesDigest(bytes); }
