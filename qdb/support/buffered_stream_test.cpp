/*
 * Checks TBFStream and TTempBFStream against files written byte for byte by Int, Ints and Str,
 * which lay fields out as the streams store them. Most cases use a 1024-byte buffer, giving FLimit
 * 1023 so that refill boundaries fall inside small files. They read the cursor and valid-byte
 * counts to pin down where refills happen. Write tests watch the file size to see when buffered
 * bytes reach the file. Temporary-stream tests check which files remain.
 */
#include "qdb/support/buffered_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/file_error.h"
#include "platform/files.h"
#include "qdb/qdb_format.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Int(std::int32_t v) {
  std::string s;
  qdb_format::AppendInt32(s, v);
  return s;
}

// Consecutive values, so each value read shows its position.
std::string Ints(int count, std::int32_t first) {
  std::string s;
  for (int i = 0; i < count; ++i) s += Int(first + i);
  return s;
}

std::string Str(const std::string& text) { return text + '\0'; }

class BufferedStreamTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& bytes) {
    // A new name per call, so the cases of one test never share a file.
    const std::string path = dir_.File("f" + std::to_string(count_++));
    WriteFileBytes(path, bytes);
    return path;
  }
  TTestDir dir_;
  int count_ = 0;
};

TEST_F(BufferedStreamTest, WholeFileBufferIsClampedToTheBufferBounds) {
  struct Case {
    std::size_t file_size;
    std::int32_t requested;
    std::int32_t limit;
  } cases[] = {
      {3000, -1, 2999},     {100, -1, 1023},      {0, -1, 1023},
      {600000, -1, 524287}, {3000, 32768, 32767}, {3000, 10, 1023},
  };
  for (const auto& c : cases) {
    TBFStream s(Make(std::string(c.file_size, 'x')), fmOpenRead, c.requested);
    EXPECT_EQ(s.Limit(), c.limit) << c.file_size << " " << c.requested;
    // Neutral state: the next read refills, the next write starts at the buffer's start.
    EXPECT_EQ(s.CursorOffset(), c.limit);
    EXPECT_EQ(s.Valid(), c.limit);
    // The constructor only prepares the buffer; nothing is read before the first field.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST_F(BufferedStreamTest, IntegerAcrossARefillBoundaryIsReadFromItsOwnStart) {
  // With FLimit 1023 the first refill holds bytes 0..1022; integer 255 spans 1020..1023.
  TBFStream s(Make(Ints(300, 1000)), fmOpenRead, 1024);
  ASSERT_EQ(s.Limit(), 1023);
  std::int32_t v = 0;
  for (int i = 0; i < 255; ++i) {
    ASSERT_TRUE(s.ReadInteger(v));
    ASSERT_EQ(v, 1000 + i);
  }
  EXPECT_EQ(s.CursorOffset(), 1020);
  ASSERT_TRUE(s.ReadInteger(v));
  EXPECT_EQ(v, 1255);
  EXPECT_EQ(s.CursorOffset(), 4);  // refilled from the integer's start
  // The file holds 1200 bytes and the refill started at 1020, so 180 are valid.
  EXPECT_EQ(s.Valid(), 1200 - 1020);
  for (int i = 256; i < 300; ++i) {
    ASSERT_TRUE(s.ReadInteger(v));
    ASSERT_EQ(v, 1000 + i);
  }
  // 180 is less than FLimit, so the end is reported without another refill, and v keeps the last
  // value read.
  EXPECT_FALSE(s.ReadInteger(v));
  EXPECT_EQ(v, 1299);
}

TEST_F(BufferedStreamTest, TerminatorAsLastValidByteNeedsNoRefill) {
  // Four strings of 254 characters fill bytes 0..1019; "ab" ends with its zero at 1022.
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += Str(std::string(254, static_cast<char>('a' + i)));
  bytes += Str("ab") + Int(77);
  TBFStream s(Make(bytes), fmOpenRead, 1024);
  std::string key;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.ReadString(key));
  ASSERT_TRUE(s.ReadString(key));
  EXPECT_EQ(key, "ab");
  // 1020 + 2 + 1 equals FValid 1023, so the string is taken from the first refill.
  EXPECT_EQ(s.CursorOffset(), 1023);
  EXPECT_EQ(s.Valid(), 1023);  // still the first refill
  std::int32_t v = 0;
  // The integer at file offset 1023 does not fit, so the stream refills from there.
  ASSERT_TRUE(s.ReadInteger(v));
  EXPECT_EQ(v, 77);
}

TEST_F(BufferedStreamTest, ReadsAtTheEndReturnFalseAndLeaveTheVariable) {
  struct Case {
    const char* name;
    std::string bytes;
    int leading_ints;  // integers read successfully before the failing reads
  } cases[] = {
      {"empty", "", 0},
      {"three bytes", "abc", 0},
      {"integer then partial", Int(5) + "ab", 1},
      {"unterminated string at the end", Int(5) + "abc", 1},
  };
  for (const auto& c : cases) {
    TBFStream s(Make(c.bytes), fmOpenRead, -1);
    std::int32_t v = 0;
    for (int i = 0; i < c.leading_ints; ++i) ASSERT_TRUE(s.ReadInteger(v)) << c.name;
    v = -42;
    std::string key = "unchanged";
    // In the unterminated case the cursor is 4 and strlen stops at the zero filler at 7, so 4 + 3
    // + 1 exceeds FValid 7.
    EXPECT_FALSE(s.ReadInteger(v)) << c.name;
    EXPECT_FALSE(s.ReadString(key)) << c.name;
    EXPECT_EQ(v, -42) << c.name;
    EXPECT_EQ(key, "unchanged") << c.name;
  }
}

TEST_F(BufferedStreamTest, LongStringIsCutTo255AndTheCursorMoves256) {
  // 300 characters and a zero, then the integer at byte 301.
  const std::string bytes = Str(std::string(255, 'x') + std::string(45, 'y')) + Int(9);
  TBFStream s(Make(bytes), fmOpenRead, -1);
  std::string key;
  ASSERT_TRUE(s.ReadString(key));
  EXPECT_EQ(key, std::string(255, 'x'));
  EXPECT_EQ(s.CursorOffset(), 256);
  // The cursor now lies inside the stored string: its rest reads as the next string.
  ASSERT_TRUE(s.ReadString(key));
  // The 256-byte step skipped byte 255, the first 'y', so 44 of the 45 remain.
  EXPECT_EQ(key, std::string(44, 'y'));
  std::int32_t v = 0;
  ASSERT_TRUE(s.ReadInteger(v));
  EXPECT_EQ(v, 9);
}

TEST_F(BufferedStreamTest, StringWithoutTerminatorWithinTheBufferEndsTheRead) {
  const std::string cases[] = {
      std::string(5000, 'k'),           // from the file's start
      Int(3) + std::string(5000, 'k'),  // after a field, so one refill happens first
  };
  for (const auto& bytes : cases) {
    TBFStream s(Make(bytes), fmOpenRead, 1024);
    std::int32_t v = 0;
    if (bytes.size() > 5000) {
      ASSERT_TRUE(s.ReadInteger(v));
    }
    std::string key = "kept";
    // strlen stops at the buffer's zero last byte. 1023 bytes from offset 0 do not fit, and the
    // cursor already stands at 0, so no refill follows.
    EXPECT_FALSE(s.ReadString(key));
    EXPECT_EQ(key, "kept");
  }
}

TEST_F(BufferedStreamTest, WritesFlushBeforeTheFieldThatDoesNotFit) {
  const std::string path = dir_.File("w");
  TBFStream s(path, fmCreate, 1024);
  for (int i = 0; i < 255; ++i) s.WriteInteger(i);  // 1020 bytes, all still buffered
  EXPECT_EQ(platform::FileSize(path), 0);
  EXPECT_TRUE(s.Dirty());
  s.WriteString("abcd");  // 5 more bytes would pass FLimit 1023
  EXPECT_EQ(platform::FileSize(path), 1020);
  // Only "abcd" and its zero, written at the buffer's start after the flush.
  EXPECT_EQ(s.CursorOffset(), 5);
  s.WriteInteger(-1);  // fits: 10 bytes pending
  s.Finish();
  EXPECT_EQ(ReadFileBytes(path), Ints(255, 0) + Str("abcd") + Int(-1));
}

TEST_F(BufferedStreamTest, DestructionWithoutFinishWritesNothing) {
  const std::string path = dir_.File("w");
  {
    TBFStream s(path, fmCreate, 1024);
    s.WriteInteger(1);
  }
  EXPECT_EQ(platform::FileSize(path), 0);
}

TEST_F(BufferedStreamTest, FieldsRoundTripThroughManyRefills) {
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  std::vector<std::int32_t> ints;
  const std::string target = dir_.File("index");
  {
    TTempBFStream out(target);
    for (int i = 0; i < 3000; ++i) {
      // Keys of 0 to 255 bytes, each from 1 to 255 and never zero, since a zero would end the
      // stored string. Reading back 1024 bytes at a time crosses many refill boundaries.
      std::string key(rng() % 256, 'a');
      for (auto& ch : key) ch = static_cast<char>(1 + rng() % 255);
      const auto v = static_cast<std::int32_t>(rng());
      keys.push_back(key);
      ints.push_back(v);
      out.WriteString(key);
      out.WriteInteger(v);
    }
    out.Finish();
  }
  TBFStream in(target, fmOpenRead | fmShareExclusive, 1024);
  std::string key;
  std::int32_t v = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(in.ReadString(key)) << i;
    ASSERT_EQ(key, keys[i]) << i;
    ASSERT_TRUE(in.ReadInteger(v)) << i;
    ASSERT_EQ(v, ints[i]) << i;
  }
  EXPECT_FALSE(in.ReadInteger(v));
  // An absolute seek drops the buffer; reading starts again there.
  EXPECT_EQ(in.Seek(0, soFromBeginning), 0);
  ASSERT_TRUE(in.ReadString(key));
  EXPECT_EQ(key, keys[0]);
}

TEST_F(BufferedStreamTest, TempStreamReplacesTheTargetOnlyWhenFinished) {
  const std::string target = dir_.File("target");
  WriteFileBytes(target, "old index");
  std::string temp;
  {
    TTempBFStream s(target);
    temp = s.TempName();
    EXPECT_EQ(platform::ExtractFileName(temp).substr(0, 3), "QDT");
    s.WriteInteger(1);
  }
  // Destroyed without Finish: the temporary file is gone and the old target stays.
  EXPECT_FALSE(platform::FileExists(temp));
  EXPECT_EQ(ReadFileBytes(target), "old index");

  {
    TTempBFStream s(target);
    temp = s.TempName();
    s.Finish();  // nothing written: the target becomes empty
  }
  // Finish moved the temporary file over the target, so no temporary file remains.
  EXPECT_FALSE(platform::FileExists(temp));
  EXPECT_EQ(ReadFileBytes(target), "");

  {
    TTempBFStream s(target);
    s.WriteString("K1");
    s.WriteInteger(3);
    s.Finish();
  }
  EXPECT_EQ(ReadFileBytes(target), Str("K1") + Int(3));
}

TEST_F(BufferedStreamTest, FailedReplacementLeavesNoTemporaryFile) {
  // The folder does not exist, so moving the temporary file over the target fails inside Finish.
  const std::string target = dir_.File("missing-folder/target");
  std::string temp;
  {
    TTempBFStream s(target);
    temp = s.TempName();
    s.WriteInteger(1);
    EXPECT_THROW(s.Finish(), platform::EPlatformFileError);
  }
  EXPECT_FALSE(platform::FileExists(temp));
  EXPECT_FALSE(platform::FileExists(target));
}

TEST_F(BufferedStreamTest, OpenFailurePassesThrough) {
  EXPECT_THROW(TBFStream(dir_.File("absent"), fmOpenRead, -1), platform::EPlatformFileError);
}

}  // namespace
