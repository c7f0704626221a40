// TMemoryStream: a growable in-memory byte buffer with a position.
// Writing past the end grows it; writing inside it never shrinks it. Reads stop at Size.
// Lack of memory surfaces as std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TMemoryStream {
 public:
  TMemoryStream() = default;

  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t Position() const { return position_; }
  void SetPosition(std::int64_t position) { position_ = position < 0 ? 0 : position; }

  // Copies up to count bytes from the position on; returns how many were copied.
  std::int64_t Read(void* buffer, std::int64_t count);
  // Writes count bytes at the position, growing the stream as needed.
  std::int64_t Write(const void* buffer, std::int64_t count);
  // Sets the size; the position is kept within the new size.
  void SetSize(std::int64_t size);
  void Clear();

  const std::uint8_t* Data() const { return data_.data(); }
  std::uint8_t* Data() { return data_.data(); }
  std::string ToString() const { return std::string(data_.begin(), data_.end()); }
  // The bytes as they stand, valid until the next write or resize.
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};
