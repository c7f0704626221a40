/*
 * Checks the container format against the test builder and parser and against the qdb_format
 * helpers: a fixed one-item image, the order and flags of index entries, compressed items, tag
 * recognition, integer encoding, and the empty file on disk along with the errors raised when it
 * cannot be written.
 */
#include "qdb/qdb_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "qdb/support/expand.h"
#include "qdb/testing/lzrw_compress.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"
#include "text/format_message.h"

namespace {

// Each value is narrowed to a char, so only 0..255 are meaningful; this lets expected images be
// written as byte lists.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s += static_cast<char>(v);
  return s;
}

TEST(QdbFormat, OneItemExampleIs38Bytes) {
  const std::string expected =
      Bytes({0x51, 0x44, 0x42, 0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x51, 0x49,
             0x58, 0x00, 0x13, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4B, 0x31, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  // The same fixed image is compared with the builder's output and also fed to the parser, so both
  // sides must agree with it.
  const std::string built = BuildQdb({{"K1", "abc"}});
  EXPECT_EQ(built, expected);

  const TParsedQdb parsed = ParseQdb(expected);
  EXPECT_FALSE(parsed.Protected);
  ASSERT_EQ(parsed.Entries.size(), 1u);
  EXPECT_EQ(parsed.Entries[0].Key, "K1");
  EXPECT_EQ(parsed.Entries[0].Offset, 0);
  EXPECT_EQ(parsed.Entries[0].Length, 3);
  EXPECT_EQ(parsed.Entries[0].Flags, 0u);
  EXPECT_EQ(parsed.Entries[0].Stored, "abc");
}

TEST(QdbFormat, EntriesAreWrittenSystemFirstThenEachGroupDescending) {
  TBuildItem sys_a{"a", "1", true}, sys_b{"B", "2", true};
  TBuildItem flagged{"b", "3"};
  flagged.ExtraFlags = 0xF0000004u;
  const TParsedQdb parsed =
      ParseQdb(BuildQdb({{"c", "4"}, sys_a, {"A", "5"}, flagged, sys_b, {"", ""}}));
  std::vector<std::string> keys;
  for (const auto& e : parsed.Entries) keys.push_back(e.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "c", "b", "A", ""}));
  EXPECT_EQ(parsed.Entries[0].Flags, qdb_format::kFlagSystem);
  // 0xF0000004 sets bits the format gives no meaning; the parser returns them unchanged along with
  // the compressed bit left clear.
  EXPECT_EQ(parsed.Entries[3].Flags, 0xF0000004u);
  EXPECT_EQ(parsed.Entries[3].Stored, "3");
  // A key of no bytes is stored as a single zero byte before its three fields.
  EXPECT_EQ(parsed.Index.substr(parsed.Index.size() - 13, 1), std::string(1, '\0'));
  // A built file ends right after its last entry, unlike the empty file with its one tail byte.
  EXPECT_EQ(parsed.IndexTail, "");
}

TEST(QdbFormat, CompressedItemsAreStoredAsBlocksAndFlagged) {
  TBuildItem item{"z", TextLikeData(70000, 9)};
  item.Compressed = true;
  const TParsedQdb parsed = ParseQdb(BuildQdb({item}));
  ASSERT_EQ(parsed.Entries.size(), 1u);
  const TParsedEntry& e = parsed.Entries[0];
  EXPECT_EQ(e.Flags, qdb_format::kFlagCompressed);
  EXPECT_LT(e.Stored.size(), item.Bytes.size());
  std::size_t at = 0;
  // Serves Stored in pieces of at most count bytes and returns 0 once it is used up, so the
  // expansion reads from memory instead of a file.
  const TByteSource source = [&](void* buffer, std::int64_t count) {
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), e.Stored.size() - at);
    std::memcpy(buffer, e.Stored.data() + at, n);
    at += n;
    return static_cast<std::int64_t>(n);
  };
  TMemoryStream expanded;
  // e.Length is the expanded length, which is what the comparison against the original bytes
  // needs.
  ExpandItem(source, expanded, e.Length);
  EXPECT_EQ(expanded.ToString(), item.Bytes);
}

TEST(QdbFormat, TagsAreThreeLettersAndAZeroByte) {
  // Accepted cases include trailing bytes after the tag; rejected ones cover a space instead of
  // the zero byte, a missing letter, lower case, a three-byte input and a nonzero fourth byte.
  const std::pair<std::string, bool> cases[] = {
      {std::string("QIX\0", 4), true},
      {std::string("QIX\0zz", 6), true},
      {"QIX ", false},
      {std::string("QI\0\0", 4), false},
      {std::string("qix\0", 4), false},
      {"QIX", false},
      {"QIXQ", false},
  };
  for (const auto& [bytes, is_tag] : cases) {
    EXPECT_EQ(qdb_format::IsTag(bytes, qdb_format::kIndexTag), is_tag) << bytes;
  }
}

TEST(QdbFormat, IntegersAreLittleEndianTwosComplement) {
  EXPECT_EQ(qdb_format::GetInt32(qdb_format::TagBytes(qdb_format::kPasswordTag).data()),
            qdb_format::kPasswordTagAsLength);
  EXPECT_EQ(qdb_format::kPasswordTagAsLength, 5722193);
  std::string s;
  qdb_format::AppendInt32(s, -2);
  qdb_format::AppendInt32(s, 0x01020304);
  // Two's complement -2 is FE FF FF FF, and 0x01020304 is stored lowest byte first.
  EXPECT_EQ(s, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(qdb_format::GetInt32(s.data()), -2);
  EXPECT_EQ(qdb_format::GetInt32(s.data() + 4), 0x01020304);
}

TEST(QdbFormat, EmptyFileIsThe21Bytes) {
  TTestDir dir;
  const std::string path = dir.File("new.qdb");
  qdb_format::WriteEmptyFile(path);
  EXPECT_EQ(ReadFileBytes(path),
            Bytes({0x51, 0x44, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51, 0x49, 0x58,
                   0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  const TParsedQdb parsed = ParseQdb(ReadFileBytes(path));
  EXPECT_TRUE(parsed.Entries.empty());
  // The single byte after the index entries of the empty file is reported as its tail.
  EXPECT_EQ(parsed.IndexTail, std::string(1, '\0'));
}

TEST(QdbFormat, EmptyFileFailuresRaiseFileErrors) {
  TTestDir dir;
  // The parent folder does not exist, so creation fails before any file is made.
  const std::string missing = dir.File("no-folder/new.qdb");
  try {
    qdb_format::WriteEmptyFile(missing);
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    // The fixed text, then the folder to check.
    EXPECT_EQ(std::string(e.what()), FormatMessage(qdb_msg::kFileNotFound, missing) +
                                         ". Check that " + dir.File("no-folder") +
                                         " exists and holds the file, then try again.");
  }

  TSmallFileSystem small(16);
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  // Fill the drive, then ask for the empty file there.
  try {
    // Filling ends with an exception once the drive runs out; only the full drive matters here.
    WriteFileBytes(small.File("filler"), std::string(64 * 1024, 'x'));
  } catch (const std::runtime_error&) {
  }
  const std::string path = small.File("new.qdb");
  try {
    qdb_format::WriteEmptyFile(path);
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    // The fixed text, then the file and the drive to free.
    EXPECT_EQ(std::string(e.what()).rfind(std::string(qdb_msg::kDriveFull) + ": " + path, 0), 0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("Free some space on the drive that holds " + small.Path()),
              std::string::npos)
        << e.what();
  }
  // The failed write must not leave the new file behind.
  EXPECT_FALSE(platform::FileExists(path));
}

}  // namespace
