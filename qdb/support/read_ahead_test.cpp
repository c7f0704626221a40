#include "qdb/support/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Every read gives the file's bytes, whether it follows the previous one, jumps back or
// forward, lies inside what was read ahead, is larger than the buffer or runs past the end.
TEST(ReadAhead, EveryReadGivesTheFilesBytes) {
  TTestDir dir;
  std::string bytes(3 * TReadAhead::kBufferSize + 123, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  WriteFileBytes(dir.File("data"), bytes);
  TFileStream file(dir.File("data"), fmOpenRead);
  TReadAhead reader(file);
  const std::int64_t size = static_cast<std::int64_t>(bytes.size());
  const struct {
    std::int64_t offset, count;
  } reads[] = {{0, 10},         {10, 1000},       {1010, 5},      {5, 20},
               {70000, 100},    {70100, 100},     {70050, 30},    {1000, 2 * 65536},
               {size - 50, 50}, {size - 20, 100}, {size + 5, 10}, {200, 0}};
  for (const auto& r : reads) {
    SCOPED_TRACE(testing::Message() << r.offset << "+" << r.count);
    std::vector<char> out(static_cast<std::size_t>(r.count) + 1, '\x55');
    const std::int64_t expected = std::max<std::int64_t>(0, std::min(r.count, size - r.offset));
    ASSERT_EQ(reader.ReadAt(r.offset, out.data(), r.count), expected);
    EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(expected)),
              bytes.substr(static_cast<std::size_t>(std::min(r.offset, size)),
                           static_cast<std::size_t>(expected)));
    EXPECT_EQ(out[static_cast<std::size_t>(expected)], '\x55');  // nothing written beyond
  }
}

}  // namespace
