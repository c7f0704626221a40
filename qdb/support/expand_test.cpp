/*
 * Tests the expansion of compressed items from two sides. ExpandFromMemory runs ExpandItem over an
 * in-memory source that flags any read past the item's stored length. ExpandBlocksExactly runs
 * ExpandBlock on each block from a buffer of exactly its size, so over-reads show up under the
 * address sanitizer. Hand-built items cover stored and compressed blocks, overlapping copies, runs
 * and the 32,768-byte output bound, and damaged items must raise ECorruptItem. A file test checks
 * stream positions, and round trips through CompressItem check that data comes back unchanged.
 */
#include "qdb/support/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qdb/testing/lzrw_compress.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A block's stored form: its 16-bit little-endian length and its data.
std::string Block(const std::string& data) {
  // Low byte first, so a 32,769-byte body gives the length bytes 0x01, 0x80.
  return Bytes({static_cast<int>(data.size() & 0xFF), static_cast<int>(data.size() >> 8)}) + data;
}

// Letters(16) is "a" through "p", and Letters(17) adds the 'q' that the 17-literal case expects.
std::string Letters(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('a' + i));
  return s;
}

// A run token of length n (16..4111) of byte b.
std::string RunToken(int n, int b) { return Bytes({0, (n - 16) >> 8, (n - 16) & 0xFF, b}); }

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Expands stored (its first `length` bytes make the item) from a memory source and checks that
// the expansion never asks for a byte beyond the item.
std::string ExpandFromMemory(const std::string& stored, std::int32_t length) {
  std::size_t at = 0;
  const TByteSource read = [&](void* buffer, std::int64_t count) -> std::int64_t {
    EXPECT_LE(at + static_cast<std::size_t>(count), static_cast<std::size_t>(length))
        << "read beyond the item";
    // When stored is shorter than length, as in the truncated cases, the reader delivers fewer
    // bytes than asked, which signals the source's end.
    const std::size_t n = std::min(static_cast<std::size_t>(count), stored.size() - at);
    std::memcpy(buffer, stored.data() + at, n);
    at += n;
    return static_cast<std::int64_t>(n);
  };
  TMemoryStream destination;
  ExpandItem(read, destination, length);
  EXPECT_EQ(destination.Position(), 0);
  return destination.ToString();
}

std::string ExpandFromMemory(const std::string& stored) {
  return ExpandFromMemory(stored, static_cast<std::int32_t>(stored.size()));
}

// Expands each block on its own from a buffer of exactly its length, so that a read past the
// block's end is an out-of-bounds access the address sanitizer reports.
std::string ExpandBlocksExactly(const std::string& stored) {
  std::string out;
  std::vector<std::uint8_t> dst(kExpandOutputSize);
  std::size_t at = 0;
  // Walks the blocks by their length fields, stopping when fewer than two bytes remain.
  while (at + 2 <= stored.size()) {
    const std::size_t length = std::uint8_t(stored[at]) | (std::uint8_t(stored[at + 1]) << 8);
    const std::vector<std::uint8_t> src(stored.begin() + at + 2, stored.begin() + at + 2 + length);
    const std::uint16_t n = ExpandBlock(src.data(), dst.data(), static_cast<std::uint16_t>(length));
    out.append(reinterpret_cast<const char*>(dst.data()), n);
    at += 2 + length;
  }
  return out;
}

// Control word 0x1000, literals "abc", a copy of distance 3 and length 6.
const std::string kOverlapBody = Bytes({0x10, 0x00, 0x61, 0x62, 0x63, 0x00, 0x33});
// Five bytes: length 3, flag 0x80 and "ab", expanding to "ab".
const std::string kStoredAb = Block(Bytes({0x80, 'a', 'b'}));

}  // namespace

TEST(ExpandItem, ExpandsWellFormedItems) {
  const std::string sixteen = Letters(16);
  // In "copy overlapping its output", the length 8 covers the flag 0x40 and kOverlapBody's seven
  // bytes. After "abc", the copy of distance 3 and length 6 re-reads bytes it has just written,
  // giving "abcabcabc". Eight runs of 4,096 fill exactly kExpandOutputSize.
  const struct {
    const char* name;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"empty item", "", ""},
      {"stored as is", Bytes({0x05, 0x00, 0x80, 0x41, 0x42, 0x43, 0x44}), "ABCD"},
      {"copy overlapping its output", Bytes({0x08, 0x00, 0x40}) + kOverlapBody, "abcabcabc"},
      {"run", Bytes({0x07, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x04, 0x78}), std::string(20, 'x')},
      {"flag 0x00 is compressed", Block(Bytes({0x00}) + kOverlapBody), "abcabcabc"},
      {"flag 0x01 is compressed", Block(Bytes({0x01}) + kOverlapBody), "abcabcabc"},
      {"flag 0x7F is compressed", Block(Bytes({0x7F}) + kOverlapBody), "abcabcabc"},
      {"flag 0x81 is compressed", Block(Bytes({0x81}) + kOverlapBody), "abcabcabc"},
      {"flag 0xFF is compressed", Block(Bytes({0xFF}) + kOverlapBody), "abcabcabc"},
      {"sixteen tokens need no second control word", Block(Bytes({0x40, 0, 0}) + sixteen), sixteen},
      {"17 literals", Block(Bytes({0x40, 0, 0}) + sixteen + Bytes({0, 0}) + "q"), Letters(17)},
      {"second control word marks a copy",
       Block(Bytes({0x40, 0, 0}) + sixteen + Bytes({0x80, 0x00, 0x00, 0x10})), sixteen + "ppp"},
      {"distance 1 length 18", Block(Bytes({0x40, 0x40, 0x00, 'z', 0x00, 0x1F})),
       std::string(19, 'z')},
      {"two blocks", kStoredAb + Block(Bytes({0x40}) + kOverlapBody), "ababcabcabc"},
      {"blocks of length 0 and 1 output nothing",
       Block("") + Block("\x80") + Block("\x40") + kStoredAb, "ab"},
      {"compressed block without a whole control word", Block(Bytes({0x40, 0x00})), ""},
      {"stored block of the largest size", Block("\x80" + std::string(32768, 'q')),
       std::string(32768, 'q')},
      {"runs filling the output exactly",
       Block(Bytes({0x40, 0xFF, 0x00}) + Repeat(RunToken(4096, 7), 8)), std::string(32768, '\x07')},
  };
  // Every case is checked both through the item path and block by block from exact-size buffers.
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandFromMemory(c.stored), c.expected) << c.name;
    EXPECT_EQ(ExpandBlocksExactly(c.stored), c.expected) << c.name;
  }
}

TEST(ExpandItem, RefusesCorruptBlocks) {
  const std::string sixteen = Letters(16);
  // Worked sizes: nine runs of 4,096 make 36,864 bytes. Eight runs fill 32,768, so "z" would be
  // byte 32,769. Seven runs plus one of 4,080 reach 32,752, and the token 0x00 0x1F (length 18, as
  // in the well-formed cases) would end at 32,770.
  const struct {
    const char* name;
    std::string data;  // block data, without its length
  } cases[] = {
      {"copy token without its second byte", Bytes({0x40, 0x80, 0x00, 0x00})},
      {"run token without its byte", Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x04})},
      {"control word cut at the end", Bytes({0x40, 0, 0}) + sixteen + Bytes({0})},
      {"control word without a token", Bytes({0x40, 0, 0}) + sixteen + Bytes({0, 0})},
      {"copy before any output", Bytes({0x40, 0x80, 0x00, 0x00, 0x10})},
      {"copy distance beyond the output", Bytes({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x40})},
      {"runs beyond 32,768 bytes", Bytes({0x40, 0xFF, 0x80}) + Repeat(RunToken(4096, 1), 9)},
      {"literal beyond 32,768 bytes",
       Bytes({0x40, 0xFF, 0x00}) + Repeat(RunToken(4096, 1), 8) + "z"},
      {"copy beyond 32,768 bytes", Bytes({0x40, 0xFF, 0x80}) + Repeat(RunToken(4096, 1), 7) +
                                       RunToken(4096 - 16, 2) + Bytes({0x00, 0x1F})},
  };
  std::vector<std::uint8_t> dst(kExpandOutputSize);
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> src(c.data.begin(), c.data.end());
    EXPECT_THROW(ExpandBlock(src.data(), dst.data(), static_cast<std::uint16_t>(src.size())),
                 ECorruptItem)
        << c.name;
    EXPECT_THROW(ExpandFromMemory(Block(c.data)), ECorruptItem) << c.name;
  }
}

TEST(ExpandItem, RefusesDamagedItemsWithoutReadingPastThem) {
  const std::string abcd = Bytes({0x05, 0x00, 0x80, 0x41, 0x42, 0x43, 0x44});
  const std::string oversized = Bytes({0x02, 0x80, 0x80}) + std::string(32769, 'q');
  // abcd is 7 bytes, so length 9 needs a second length field the source lacks, and length 6 cuts
  // the block. oversized declares 0x8002 (32,770) data bytes and carries them all, so only the
  // kExpandInputSize limit refuses it. kStoredAb plus the compressed block make 12 bytes; its copy
  // reaches before that block's own output even though "ab" precedes it.
  const struct {
    const char* name;
    std::string stored;
    std::int32_t length;
  } cases[] = {
      {"length field cut by the end of the source", Bytes({0x05}), 1},
      {"block cut by the end of the source", abcd.substr(0, 5), 7},
      {"source ends between blocks", abcd, 9},
      {"block runs past the stored length", abcd, 6},
      {"length field runs past the stored length", abcd + Block(Bytes({0x80, 'E'})), 8},
      {"block longer than the input buffer", oversized,
       static_cast<std::int32_t>(oversized.size())},
      {"copy reaching into the previous block",
       kStoredAb + Block(Bytes({0x40, 0x80, 0x00, 0x00, 0x10})), 12},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ExpandFromMemory(c.stored, c.length), ECorruptItem) << c.name;
  }
  // All 40,000 bytes are readable, so the refusal rests on the length alone.
  std::vector<std::uint8_t> src(40000, 0x80), dst(kExpandOutputSize);
  EXPECT_THROW(ExpandBlock(src.data(), dst.data(), 40000), ECorruptItem);
}

TEST(ExpandItem, ReadsFromFileAtItsPositionAndWritesFromTheStart) {
  TTestDir dir;
  const std::string first = Bytes({0x08, 0x00, 0x40}) + kOverlapBody;
  const std::string second = Bytes({0x05, 0x00, 0x80, 0x41, 0x42, 0x43, 0x44});
  // Bytes before and after the items show that expansion starts at the source's position and stops
  // at the item's end.
  WriteFileBytes(dir.File("data"), "QDB" + first + second + "tail");
  TFileStream source(dir.File("data"), fmOpenRead);
  source.Seek(3, soFromBeginning);

  TMemoryStream destination;
  const std::string filler(12, '-');
  // The destination is at position 12. ExpandItem writes from the start without truncating, so the
  // nine expanded bytes overwrite only the first nine dashes.
  destination.Write(filler.data(), 12);
  ExpandItem(source, destination, static_cast<std::int32_t>(first.size()));
  EXPECT_EQ(destination.ToString(), "abcabcabc---");
  EXPECT_EQ(destination.Position(), 0);
  // first is 10 bytes, so the source stops at 13, right before the second item.
  EXPECT_EQ(source.Position(), 3 + static_cast<std::int64_t>(first.size()));

  TMemoryStream next;
  ExpandItem(source, next, static_cast<std::int32_t>(second.size()));
  EXPECT_EQ(next.ToString(), "ABCD");

  TMemoryStream none;
  ExpandItem(source, none, 0);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(source.Position(), 3 + static_cast<std::int64_t>(first.size() + second.size()));
}

TEST(ExpandItem, RoundTripsCompressedItems) {
  std::mt19937 random(42);
  auto random_bytes = [&random](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random());
    return s;
  };
  const std::string text = TextLikeData(200000);
  const std::string runs =
      std::string(5000, 'x') + TextLikeData(3000, 7) + std::string(40000, '\0') + "end";
  const struct {
    const char* name;
    std::string data;
    bool compressible;
  } cases[] = {
      {"one byte", "a", false},
      {"three bytes", "abc", false},
      {"short text", TextLikeData(17), false},
      {"one block of text", text.substr(0, 32768), true},
      {"one byte more than a block", text.substr(0, 32769), true},
      {"text", text, true},
      {"runs", runs, true},
      {"random bytes", random_bytes(70000), false},
  };
  for (const auto& c : cases) {
    const std::string stored = CompressItem(c.data);
    // Compressible data must shrink below 70 percent (stored * 10 < data * 7); the other cases
    // must only round-trip.
    if (c.compressible) {
      EXPECT_LT(stored.size() * 10, c.data.size() * 7) << c.name;
    }
    EXPECT_EQ(ExpandFromMemory(stored), c.data) << c.name;
  }
  // An empty item compresses to nothing, matching the empty item that expands to nothing.
  EXPECT_EQ(CompressItem(""), "");
}
