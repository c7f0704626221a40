// Arbitrary bytes through the item expansion, once as a single block for ExpandBlock and once
// as a stored item for ExpandItem. Damaged data may only raise ECorruptItem; anything else (a
// crash, a sanitizer report, another exception, a read beyond the item) is a finding.
//
// Input layout for the item: byte 0 chooses the stored length N relative to the remaining
// bytes R. Bit 3 clear: bits 0-2 give how many of R's last bytes lie beyond the item (the
// expansion must not read them). Bit 3 set: bits 4-7 give how many bytes N exceeds R by (the
// source ends early).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qdb/support/expand.h"

namespace {

void ExpandAsBlock(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) return;
  static std::vector<std::uint8_t> output(kExpandOutputSize);
  try {
    const std::uint16_t n = ExpandBlock(data, output.data(), static_cast<std::uint16_t>(size));
    if (n > kExpandOutputSize) std::abort();
  } catch (const ECorruptItem&) {
  }
}

void ExpandAsItem(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 0x7FFFFFF0) return;
  const std::uint8_t* item = data + 1;
  const std::size_t available = size - 1;
  std::size_t length = available;
  if (data[0] & 0x08) {
    length += data[0] >> 4;
  } else {
    length -= std::min<std::size_t>(data[0] & 0x07, available);
  }

  std::size_t at = 0;
  const TByteSource read = [&](void* buffer, std::int64_t count) -> std::int64_t {
    if (count < 0 || at + static_cast<std::size_t>(count) > length) std::abort();
    const std::size_t n = std::min(static_cast<std::size_t>(count), available - at);
    std::memcpy(buffer, item + at, n);
    at += n;
    return static_cast<std::int64_t>(n);
  };
  TMemoryStream destination;
  try {
    ExpandItem(read, destination, static_cast<std::int32_t>(length));
    if (destination.Position() != 0 || at != length) std::abort();
  } catch (const ECorruptItem&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExpandAsBlock(data, size);
  ExpandAsItem(data, size);
  return 0;
}
