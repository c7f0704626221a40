/*
 * Clamps the request, then allocates through the installed allocator or new[], halving on
 * std::bad_alloc until half the size would fall below 512, when the exception is rethrown.
 */
#include "qdb/support/work_buffers.h"

#include <new>
#include <utility>

namespace {
constexpr std::int32_t kSmallestUsefulBuffer = 512;

// A function-local static exists before its first use, whatever the order of static
// initialization.
TBufferAllocator& Allocator() {
  static TBufferAllocator allocator;
  return allocator;
}
}  // namespace

void SetBufferAllocator(TBufferAllocator allocator) { Allocator() = std::move(allocator); }

std::int32_t AllocateBuffer(TWorkBuffer& buffer, std::int32_t requested) {
  std::int32_t size = requested;
  if (size < kMinBufferSize) size = kMinBufferSize;
  if (size > kMaxBufferSize) size = kMaxBufferSize;
  for (;;) {
    try {
      const auto bytes = static_cast<std::size_t>(size);
      buffer.reset(Allocator() ? Allocator()(bytes) : new std::uint8_t[bytes]);
      return size;
    } catch (const std::bad_alloc&) {
      if (size / 2 < kSmallestUsefulBuffer) throw;
      size /= 2;
    }
  }
}
