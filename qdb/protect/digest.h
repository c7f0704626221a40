// StringDigest: the SHA-1 digest (FIPS 180) of a byte string, as the password protection uses it.
// The digest holds the five 32-bit hash words one after the other, each most significant byte
// first. Every byte of the text counts, zero bytes included; the empty text has the digest of
// zero bytes. The whole text is hashed in one call; nothing is kept between calls.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using TDigest = std::array<std::uint8_t, 20>;

TDigest StringDigest(std::string_view text);
