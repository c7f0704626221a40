#include "qdb/support/expand.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint8_t kStoredFlag = 0x80;
constexpr std::size_t kMaxCopy = 18;

[[noreturn]] void Corrupt(const char* what) {
  throw ECorruptItem(std::string("Compressed item is corrupt: ") + what);
}

}  // namespace

std::uint16_t ExpandBlock(const std::uint8_t* src, std::uint8_t* dst, std::uint16_t length) {
  const std::size_t end = length;
  if (end > static_cast<std::size_t>(kExpandInputSize)) Corrupt("block longer than the buffer");
  if (end <= 1) return 0;
  if (src[0] == kStoredFlag) {
    std::memcpy(dst, src + 1, end - 1);
    return static_cast<std::uint16_t>(end - 1);
  }
  // A compressed block too short for its first control word has no tokens.
  if (end < 3) return 0;

  constexpr std::size_t limit = kExpandOutputSize;
  std::size_t x = 3;
  std::size_t y = 0;
  unsigned control = (unsigned{src[1]} << 8) | src[2];
  int bits = 16;
  while (x < end) {
    if (bits == 0) {
      // A further control word is only present when a token follows it.
      if (end - x < 3) Corrupt("control word at the end of a block");
      control = (unsigned{src[x]} << 8) | src[x + 1];
      bits = 16;
      x += 2;
    }
    if ((control & 0x8000u) == 0) {
      if (y >= limit) Corrupt("block expands beyond its buffer");
      dst[y++] = src[x++];
    } else {
      if (end - x < 2) Corrupt("token runs past the end of its block");
      const std::size_t distance = std::size_t{src[x]} * 16 + (src[x + 1] >> 4);
      if (distance == 0) {
        if (end - x < 4) Corrupt("token runs past the end of its block");
        const std::size_t n = ((std::size_t{src[x + 1]} << 8) | src[x + 2]) + 16;
        if (n > limit - y) Corrupt("block expands beyond its buffer");
        std::memset(dst + y, src[x + 3], n);
        y += n;
        x += 4;
      } else {
        const std::size_t n = (src[x + 1] & 0x0Fu) + 3;
        if (distance > y) Corrupt("copy reaches before the start of its block");
        if (n > limit - y) Corrupt("block expands beyond its buffer");
        const std::uint8_t* from = dst + (y - distance);
        if (distance >= kMaxCopy && limit - y >= kMaxCopy) {
          // Source and target cannot overlap: move a fixed 18 bytes, which compiles to a few
          // wide moves; the bytes beyond n are overwritten by the next tokens or lie past the
          // block's output.
          std::memcpy(dst + y, from, kMaxCopy);
        } else {
          // Forward, byte by byte: a copy longer than its distance repeats the last bytes.
          for (std::size_t j = 0; j < n; ++j) dst[y + j] = from[j];
        }
        y += n;
        x += 2;
      }
    }
    control = (control << 1) & 0xFFFFu;
    --bits;
  }
  return static_cast<std::uint16_t>(y);
}

void ExpandItem(const TByteSource& read, TMemoryStream& destination, std::int32_t stored_length) {
  destination.SetPosition(0);
  std::unique_ptr<std::uint8_t[]> input;
  std::unique_ptr<std::uint8_t[]> output;
  try {
    input = std::make_unique_for_overwrite<std::uint8_t[]>(kExpandInputSize);
    output = std::make_unique_for_overwrite<std::uint8_t[]>(kExpandOutputSize);
  } catch (const std::bad_alloc&) {
    throw EQDBNoCompress(qdb_msg::kNoMemoryCompress);
  }

  const std::int64_t total = stored_length;
  std::int64_t consumed = 0;
  while (consumed < total) {
    if (total - consumed < 2) Corrupt("block length runs past the end of the item");
    std::uint8_t field[2];
    if (read(field, 2) != 2) Corrupt("item is truncated");
    consumed += 2;
    const std::uint16_t length = static_cast<std::uint16_t>(field[0] | (field[1] << 8));
    if (length > kExpandInputSize) Corrupt("block longer than the buffer");
    // Refused before reading, so that a damaged length never reads into the next item.
    if (length > total - consumed) Corrupt("block runs past the end of the item");
    if (read(input.get(), length) != length) Corrupt("item is truncated");
    consumed += length;
    const std::uint16_t n = ExpandBlock(input.get(), output.get(), length);
    destination.Write(output.get(), n);
  }
  destination.SetPosition(0);
}

void ExpandItem(TFileStream& source, TMemoryStream& destination, std::int32_t stored_length) {
  ExpandItem([&source](void* buffer, std::int64_t count) { return source.Read(buffer, count); },
             destination, stored_length);
}
