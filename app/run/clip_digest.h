// Digests that stand for what a clip writes, so that the pre-flight scan and the verification
// compare clips without holding their bytes: a 128-bit digest of a CLIPDATA row's ten values
// (each text with its length, so no two different rows share an encoding) and of a payload's
// bytes. A payload of zero bytes (written as NULL) has the digest of the empty text.
//
// The digest is two 64-bit XXH64 hashes of the bytes under two seeds: a fast content hash
// (several GB/s) rather than a cryptographic one, as the data compared is the user's own and
// no one chooses it to collide; two random texts share a digest with odds of about 2^-128.
// Equal bytes always give equal digests, which is all the comparisons rely on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/v4/clip_row.h"

using TClipDigest = std::array<std::uint64_t, 2>;

// What one clip writes: its row's digest and its payload's (zero when it has no payload).
struct TClipDigests {
  TClipDigest Row{};
  TClipDigest Payload{};
};

TClipDigest BytesDigest(std::string_view bytes);
TClipDigest RowDigest(const TClipRow& row);
TClipDigest PayloadDigest(std::string_view bytes);
