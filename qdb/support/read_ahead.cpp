/*
 * Serves reads lying wholly inside the buffer from memory; a miss that continues the previous read
 * refills the buffer from its offset, and other misses read straight from the file.
 */
#include "qdb/support/read_ahead.h"

#include <algorithm>
#include <cstring>

std::int64_t TReadAhead::ReadAt(std::int64_t offset, void* dest, std::int64_t count) {
  if (count <= 0) return 0;
  const bool sequential = offset == next_;
  next_ = offset + count;
  if (offset >= start_ && offset + count <= start_ + valid_) {
    std::memcpy(dest, buffer_.get() + (offset - start_), static_cast<std::size_t>(count));
    return count;
  }
  // Allocated on the first sequential miss; halving in AllocateBuffer may leave it smaller than
  // kBufferSize.
  if (sequential && size_ == 0) size_ = AllocateBuffer(buffer_, kBufferSize);
  file_.Seek(offset, soFromBeginning);
  if (!sequential || count >= size_) return file_.Read(dest, count);
  valid_ = 0;  // a failed read below leaves nothing buffered
  start_ = offset;
  valid_ = file_.Read(buffer_.get(), size_);
  const std::int64_t n = std::min(count, valid_);
  std::memcpy(dest, buffer_.get(), static_cast<std::size_t>(n));
  return n;
}
