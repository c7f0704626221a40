// TReadAhead: reads byte ranges of a file that does not change while it is read (the data
// work file of an open store) through one buffer. A read that starts where the previous one
// ended fills the buffer from there, so items stored one after the other cost one system
// call per buffer instead of a seek and a read each; a read that jumps elsewhere reads just
// its own bytes, as a plain seek and read would. Reads return what the file holds (fewer
// bytes only at its end) and pass the file stream's failures on.
#pragma once

#include <cstdint>

#include "platform/file_stream.h"
#include "qdb/support/work_buffers.h"

class TReadAhead {
 public:
  static constexpr std::int32_t kBufferSize = 65536;

  // The file is borrowed and must outlive the reader; its position is the reader's to move.
  explicit TReadAhead(TFileStream& file) : file_(file) {}

  // Reads count bytes at offset into dest and returns the number of bytes read.
  std::int64_t ReadAt(std::int64_t offset, void* dest, std::int64_t count);

 private:
  TFileStream& file_;
  TWorkBuffer buffer_;
  std::int32_t size_ = 0;   // the buffer's size, 0 until the first sequential read
  std::int64_t start_ = 0;  // the file offset of the buffer's first byte
  std::int64_t valid_ = 0;  // bytes of the file held from start_
  std::int64_t next_ = 0;   // where the previous read ended
};
