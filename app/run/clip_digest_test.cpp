#include "app/run/clip_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/v4/clip_row.h"

namespace {

// The digest's first half is XXH64 with seed 0: its published value for the empty text, and
// the properties the comparisons rely on.
TEST(ClipDigestTest, ContentHash) {
  EXPECT_EQ(BytesDigest("")[0], 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(BytesDigest("abc")[0], 0x44BC2CF5AD770999ULL);
  // Both halves around the 32-byte blocks of the main loop, and past them, as they were
  // when each half was hashed on its own (the digest of a clip must not change).
  std::string bytes;
  for (int i = 0; i < 103; ++i) bytes += static_cast<char>(i * 37 + 11);
  const struct {
    std::size_t length;
    TClipDigest digest;
  } known[] = {{31, {0xE4A0E629E519A4AEULL, 0xA348B910BC65B7BDULL}},
               {32, {0xCC6B8AAADA790B2DULL, 0x41C2EADA450D18F0ULL}},
               {33, {0x35EC49850475A832ULL, 0xB6F8C0B76AF8F9DAULL}},
               {103, {0xD72237CDFE49BDE2ULL, 0x44B000312B6DBFC3ULL}}};
  for (const auto& k : known) {
    EXPECT_EQ(BytesDigest(std::string_view(bytes).substr(0, k.length)), k.digest) << k.length;
  }
  const std::string big(1000, 'q');
  std::string other = big;
  other[500] = 'r';
  EXPECT_EQ(BytesDigest(big), BytesDigest(std::string(1000, 'q')));
  EXPECT_NE(BytesDigest(big), BytesDigest(other));
  EXPECT_NE(BytesDigest(big), BytesDigest(big + '\0'));
  EXPECT_NE(BytesDigest(big)[0], BytesDigest(big)[1]);
  TClipRow a, b;
  a.Name = "ab";
  b.Name = "a";
  b.Size = "b";  // the same bytes split differently
  EXPECT_NE(RowDigest(a), RowDigest(b));
}

}  // namespace
