// Producer of compressed items for the tests and the sample data set, the counterpart of
// ExpandItem (the transfer itself never writes compressed items). CompressItem returns the
// stored form of data: blocks of at most 32,768 input bytes, each a 16-bit little-endian
// length and the block data, either stored as is (flag 0x80) when compression does not make
// it shorter, or compressed (flag 0x40) into control words, literals, copies (distance
// 1..4095, length 3..18) and runs (16..4111 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string CompressItem(std::string_view data);

// Deterministic text-like bytes of the given size: words, punctuation, numbers and line
// breaks drawn by a fixed generator from seed, compressible as ordinary text is.
std::string TextLikeData(std::size_t size, std::uint32_t seed = 1);
