// AllocateBuffer: bounded work buffers for moving file sections and index fields.
// A request is clamped to 1024 .. 524,288 bytes; while memory is short the size is halved
// and the allocation tried again, so callers must use the returned size. Below 512 bytes
// the search stops and std::bad_alloc reaches the caller (no useful buffer is that small).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

constexpr std::int32_t kMinBufferSize = 1024;
constexpr std::int32_t kMaxBufferSize = 524288;

using TWorkBuffer = std::unique_ptr<std::uint8_t[]>;

std::int32_t AllocateBuffer(TWorkBuffer& buffer, std::int32_t requested);

// Test seam: the allocation AllocateBuffer uses (it must throw std::bad_alloc when memory
// is short). An empty function restores the ordinary allocation.
using TBufferAllocator = std::function<std::uint8_t*(std::size_t)>;
void SetBufferAllocator(TBufferAllocator allocator);
