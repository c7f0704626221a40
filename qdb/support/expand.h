// Expansion of compressed items: blocks in the LZRW1/KH format, each a 16-bit little-endian
// length L and L bytes of block data, expanded one after the other into a memory stream.
//
// Corrupt or truncated data never makes the expansion read or write outside its buffers: it
// raises ECorruptItem instead. Lack of memory for the two work buffers raises EQDBNoCompress
// before anything is written to the destination. Both are EQDBError descendants.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"

// The most one block expands to, and the most block data one block may carry (a block stored
// as is: its flag byte and a whole output block).
constexpr std::int32_t kExpandOutputSize = 32768;
constexpr std::int32_t kExpandInputSize = kExpandOutputSize + 1;

// A compressed item that cannot be expanded: a damaged block, or an item whose blocks do not
// add up to its stored length.
class ECorruptItem : public EQDBError {
 public:
  using EQDBError::EQDBError;
};

// Expands one block of `length` bytes at src into dst and returns the number of bytes output.
// src must hold `length` bytes and dst kExpandOutputSize bytes. A block of length 0 or 1
// outputs nothing; a flag byte of 0x80 marks data stored as is, any other value compressed
// data. Raises ECorruptItem for a block longer than kExpandInputSize, a control word or token
// that runs past the block's end, a copy reaching before the block's own output, or an output
// beyond kExpandOutputSize.
std::uint16_t ExpandBlock(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t length);

// Reads the stored_length bytes of a compressed item from source (positioned at its first
// stored byte) and writes the item's bytes into destination from its start, without
// truncating it; destination is left at position 0. A stored length of 0 or less reads
// nothing. Blocks must end exactly at the stored length: a length field or block that would
// run past it, or a source that ends before it, raises ECorruptItem; source is never read
// beyond the item. Work buffers are allocated once per call and freed on every path.
void ExpandItem(TFileStream& source, TMemoryStream& destination, std::int32_t stored_length);

// The same over any byte source: read(buffer, count) returns how many bytes it delivered
// (fewer than count only at the source's end).
using TByteSource = std::function<std::int64_t(void* buffer, std::int64_t count)>;
void ExpandItem(const TByteSource& read, TMemoryStream& destination, std::int32_t stored_length);
