/*
 * Implements TMemoryStream over a byte vector and a position that may sit past the end: reads clip
 * at Size and writes grow the vector.
 */
#include "platform/memory_stream.h"

#include <algorithm>
#include <cstring>

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const std::int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = position_ + count;
  if (end > Size()) {
    // For example, capacity 16 and end 17 reserve 32. A gap left by a position beyond Size is
    // zero-filled by the resize.
    if (static_cast<std::uint64_t>(end) > data_.capacity()) {
      // Grow geometrically so that block-by-block writers stay linear.
      data_.reserve(std::max<std::size_t>(static_cast<std::size_t>(end), data_.capacity() * 2));
    }
    data_.resize(static_cast<std::size_t>(end));
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::SetSize(std::int64_t size) {
  // A negative size empties the stream, and a shrink pulls the position back to the new end.
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}
