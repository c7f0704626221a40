// TIndex: the in-memory index entry of one stored item (its position and stored length in the
// data section and its flag set), attached to the item's key in a TIndexList, which owns it.
// Its flag bits are those of the file format (qdb_format::kFlagSystem, kFlagCompressed); the
// others carry no meaning and are kept as read.
#pragma once

#include <cstdint>

#include "qdb/qdb_format.h"

struct TIndex {
  std::int32_t FOffset = 0;  // first stored byte, counted from the start of the data section
  std::int32_t FLength = 0;  // number of stored bytes (the compressed size when compressed)
  std::uint32_t FFlags = 0;
};
