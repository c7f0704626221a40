// TIndex: the in-memory index entry of one stored item (its position and stored length in the
// data section and its flag set), attached to the item's key in a TIndexList, which owns it.
// Flag bits other than the two named here carry no meaning and are kept as read.
#pragma once

#include <cstdint>

// Flag bits of TIndex::FFlags.
inline constexpr std::uint32_t kIndexFlagSystem = 1u << 0;      // belongs to the system index
inline constexpr std::uint32_t kIndexFlagCompressed = 1u << 1;  // stored bytes are compressed

struct TIndex {
  std::int32_t FOffset = 0;  // first stored byte, counted from the start of the data section
  std::int32_t FLength = 0;  // number of stored bytes (the compressed size when compressed)
  std::uint32_t FFlags = 0;
};
