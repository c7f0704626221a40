/*
 * Tests clamping and halving; TearDown restores the ordinary allocation so a limit set by one test
 * never reaches another.
 */
#include "qdb/support/work_buffers.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Gives blocks only up to a fixed size, as a machine short of memory would.
struct LimitedAllocator {
  std::size_t room;
  std::uint8_t* operator()(std::size_t n) const {
    if (n > room) throw std::bad_alloc();
    return new std::uint8_t[n];
  }
};

class AllocateBufferTest : public ::testing::Test {
 protected:
  void TearDown() override { SetBufferAllocator(nullptr); }
};

TEST_F(AllocateBufferTest, ClampsTheRequest) {
  TWorkBuffer b;
  EXPECT_EQ(AllocateBuffer(b, 10), 1024);
  EXPECT_EQ(AllocateBuffer(b, -5), 1024);
  EXPECT_EQ(AllocateBuffer(b, 3000), 3000);
  EXPECT_EQ(AllocateBuffer(b, 10000000), 524288);
  EXPECT_NE(b, nullptr);
}

TEST_F(AllocateBufferTest, HalvesWhileMemoryIsShort) {
  TWorkBuffer b;
  SetBufferAllocator(LimitedAllocator{200000});
  // 700000 clamps to 524288, which fails, as does 262144; 131072 is the first half within 200000
  // bytes.
  EXPECT_EQ(AllocateBuffer(b, 700000), 131072);
  SetBufferAllocator(LimitedAllocator{1500});
  EXPECT_EQ(AllocateBuffer(b, 3000), 1500);
  SetBufferAllocator(LimitedAllocator{100});
  // 3000 fails, then 1500 and 750 fail too; half of 750 is 375, below 512, so bad_alloc is
  // rethrown.
  EXPECT_THROW(AllocateBuffer(b, 3000), std::bad_alloc);
}

}  // namespace
