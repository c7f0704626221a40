/*
 * Checks CipherBlock and CipherContinue against Reference, an independent byte-by-byte version of
 * the transform, using the deterministic plaintext from Pattern. The cases cover lengths on both
 * sides of four bytes and of the 64-byte lane group, start addresses that are not aligned, a
 * negative count, keys that fold alike, the transform undoing itself, and a keystream taken in
 * pieces.
 */
#include "qdb/protect/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The transform written out byte by byte from its definition, as an independent expectation.
std::vector<std::uint8_t> Reference(std::vector<std::uint8_t> data, const TDigest& key) {
  std::uint32_t s = 0;
  // Key byte i lands at bit 8*(i%4) of its word, so the 20 bytes fold as five XORed 32-bit words.
  for (int i = 0; i < 20; ++i) s ^= std::uint32_t{key[i]} << (8 * (i % 4));
  const std::size_t whole = data.size() / 4 * 4;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The generator steps before each whole word and before each trailing byte. For six bytes it
    // steps at i = 0, 4 and 5, which is three outputs.
    if (i >= whole || i % 4 == 0) s = s * 1664525u + 1013904223u;
    // Trailing bytes take only the low byte of their output.
    const int shift = i < whole ? 8 * static_cast<int>(i % 4) : 0;
    data[i] ^= static_cast<std::uint8_t>(s >> shift);
  }
  return data;
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

}  // namespace

TEST(CipherBlock, MatchesGeneratorAtEveryLengthAndAlignment) {
  const TDigest key = StringDigest("secret");
  // 63, 64 and 65 sit around one group of sixteen words. 67 and 131 add trailing bytes after whole
  // groups.
  const std::int32_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 63, 64, 65, 67, 131, 1000, 4099};
  for (std::int32_t count : counts) {
    // Offsets 1 and 3 make the words start at addresses that are not 4-byte aligned.
    for (std::size_t offset : {0, 1, 3}) {
      const auto plain = Pattern(static_cast<std::size_t>(count));
      // Guard bytes around the range must come through unchanged.
      std::vector<std::uint8_t> buffer(offset + plain.size() + 8, 0xAA);
      std::copy(plain.begin(), plain.end(), buffer.begin() + offset);
      CipherBlock(buffer.data() + offset, count, key);

      std::vector<std::uint8_t> expected(offset, 0xAA);
      const auto enciphered = Reference(plain, key);
      expected.insert(expected.end(), enciphered.begin(), enciphered.end());
      expected.insert(expected.end(), 8, 0xAA);
      EXPECT_EQ(buffer, expected) << "count " << count << " offset " << offset;
    }
  }
}

TEST(CipherBlock, NegativeCountLeavesBufferUnchanged) {
  auto buffer = Pattern(16);
  const auto before = buffer;
  CipherBlock(buffer.data(), -4, StringDigest("secret"));
  EXPECT_EQ(buffer, before);
}

TEST(CipherBlock, KeyFoldingToZeroStartsFromStateZero) {
  TDigest key{};
  // Bytes 0-3 and 8-11 are equal and the rest are zero, so words 0 and 2 cancel in the fold and
  // the state starts at zero.
  for (int i = 0; i < 4; ++i) key[i] = key[8 + i] = static_cast<std::uint8_t>(0x11 * (i + 1));
  std::vector<std::uint8_t> buffer(4, 0);
  CipherBlock(buffer.data(), 4, key);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0x5F, 0xF3, 0x6E, 0x3C}));
}

TEST(CipherBlock, KeysWithTheSameFoldGiveTheSameStream) {
  const TDigest a = StringDigest("one");
  TDigest b = a;
  for (int i = 0; i < 4; ++i) {
    // Words 1 and 4 are changed by the same mask, so the XOR fold stays unchanged.
    b[4 + i] ^= static_cast<std::uint8_t>(0x5A + i);
    b[16 + i] ^= static_cast<std::uint8_t>(0x5A + i);
  }
  TDigest other = a;
  // Flipping one bit in one word changes the fold and so changes the stream.
  other[19] ^= 1;
  std::vector<std::uint8_t> with_a(37, 0), with_b(37, 0), with_other(37, 0);
  CipherBlock(with_a.data(), 37, a);
  CipherBlock(with_b.data(), 37, b);
  CipherBlock(with_other.data(), 37, other);
  EXPECT_EQ(with_a, with_b);
  EXPECT_NE(with_a, with_other);
}

TEST(CipherBlock, ApplyingTwiceRestores) {
  const TDigest key = StringDigest("password");
  for (std::int32_t count : {7, 4099, 524288}) {
    const auto plain = Pattern(static_cast<std::size_t>(count));
    auto buffer = plain;
    CipherBlock(buffer.data(), count, key);
    // This check fails if the transform did nothing, which would otherwise pass the restore check
    // below.
    EXPECT_NE(buffer, plain) << count;
    CipherBlock(buffer.data(), count, key);
    EXPECT_EQ(buffer, plain) << count;
  }
}

// The keystream taken in pieces of whole words, each continuing where the previous one
// stopped, gives the bytes of one call over the whole buffer (the container relies on this
// when memory is short).
TEST(CipherContinue, PiecesOfWholeWordsEqualOneCall) {
  TDigest key{};
  for (int i = 0; i < 20; ++i) key[i] = static_cast<std::uint8_t>(17 * i + 5);
  // The sizes include zero and lengths that are not multiples of four. Every piece is a multiple
  // of four, so only the last piece can be short.
  for (const std::size_t size : {0u, 3u, 4u, 63u, 64u, 65u, 1027u}) {
    for (const std::size_t piece : {4u, 8u, 60u, 64u, 1024u}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", piece " << piece);
      const std::vector<std::uint8_t> whole = Reference(Pattern(size), key);
      std::vector<std::uint8_t> pieces = Pattern(size);
      TKeystreamPosition next = KeystreamStart(key);
      for (std::size_t at = 0; at < size; at += piece) {
        // The final piece is cut to what is left. Size 65 with piece 64 runs 64 bytes and then 1.
        const auto count = static_cast<std::int32_t>(std::min(piece, size - at));
        next = CipherContinue(pieces.data() + at, count, next);
      }
      EXPECT_EQ(pieces, whole);
    }
  }
}
