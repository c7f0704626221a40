// A store never destroys what it could not read: damaged indexes are recognised at load and
// the file is then left as it was; repeated keys return their own items; the file's protection
// survives the rewrite (its mode and a link to it: qdb_damage_posix_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/qdb_format.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/damaged_indexes.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

namespace {

// Walks every main item with First/Next and reads it; items that cannot be read are counted.
std::vector<std::string> WalkKeys(TQDB& db, int& unreadable) {
  std::vector<std::string> keys;
  unreadable = 0;
  if (db.ItemCount() == 0) return keys;
  db.First();
  for (;;) {
    keys.push_back(db.CurrentKey());
    TMemoryStream item;
    try {
      db.Get(item);
    } catch (const EQDBIndexError&) {
      ++unreadable;
    }
    if (db.Eof()) break;
    db.Next();
  }
  return keys;
}

// The bytes of the item with key, or "<missing>" when the store has no such key.
std::string ItemOf(TQDB& db, const std::string& key) {
  if (!db.Find(key)) return "<missing>";
  TMemoryStream item;
  db.Get(item);
  return item.ToString();
}

TEST(DamagedIndex, OpensServesWhatItReadAndLeavesTheFileByteForByte) {
  TTestDir dir;
  for (const TIndexCase& c : DamagedIndexCases()) {
    for (const bool save_on_close : {true, false}) {
      SCOPED_TRACE(c.Name + (save_on_close ? ", SaveOnClose" : ", no SaveOnClose"));
      const std::string path = dir.File("case.qdb");
      WriteQdb(path, c.Items, c.Options);
      const std::string before = ReadFileBytes(path);
      TQDB db;
      db.SetSaveOnClose(save_on_close);
      db.SetFileName(path);
      EXPECT_EQ(db.Damaged(), c.Damaged);
      if (c.Damaged) {
        EXPECT_NE(db.DamageReason().find(c.Words), std::string::npos) << db.DamageReason();
      } else {
        EXPECT_EQ(db.DamageReason(), "");
      }
      int unreadable = 0;
      const std::vector<std::string> keys = WalkKeys(db, unreadable);
      EXPECT_EQ(static_cast<int>(keys.size()), db.ItemCount());
      db.SetFileName("");
      if (c.Damaged) {
        EXPECT_EQ(ReadFileBytes(path), before) << "a damaged file was rewritten";
      } else {
        // A harmless tail: every item was read and the file is rewritten without the tail.
        EXPECT_EQ(unreadable, 0);
        EXPECT_EQ(keys.size(), c.Items.size());
        if (save_on_close) {
          EXPECT_EQ(ParseQdb(ReadFileBytes(path)).IndexTail, "");
        }
      }
    }
  }
}

TEST(DamagedIndex, CountTooSmallShowsTheEntriesItCountsAndSaysHowManyFollow) {
  TTestDir dir;
  TIndexCase c = DamagedIndexCases()[1];  // the count says 2 and the index holds 6
  ASSERT_EQ(c.Name, "count with a bit flipped");
  WriteQdb(dir.File("c.qdb"), c.Items, c.Options);
  TQDB db;
  db.SetFileName(dir.File("c.qdb"));
  EXPECT_EQ(db.ItemCount(), 2);
  EXPECT_EQ(db.FurtherEntries(), 4);
  ASSERT_EQ(db.DamageFindings().size(), 1u);
  db.SetFileName("");
}

// Two entries whose keys are the very same bytes are two items: with the application's cache
// size each one returns its own bytes, the second read from the cache as well.
TEST(RepeatedKeys, EachEntryReturnsItsOwnBytes) {
  TTestDir dir;
  WriteQdb(dir.File("twins.qdb"), {{"a", "first"}, {"twin", "one"}, {"twin", "two"}, {"z", "x"}});
  TQDB db;
  ASSERT_EQ(db.CacheSize(), 65536);
  db.SetFileName(dir.File("twins.qdb"));
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> twins;
    db.First();
    for (;;) {
      TMemoryStream item;
      db.Get(item);
      if (db.CurrentKey() == "twin") twins.push_back(item.ToString());
      if (db.Eof()) break;
      db.Next();
    }
    std::sort(twins.begin(), twins.end());
    EXPECT_EQ(twins, (std::vector<std::string>{"one", "two"})) << "round " << round;
  }
  EXPECT_GT(db.CacheFrequency(), 0);  // the second round came from the cache
  db.SetFileName("");
}

// An unprotected container whose data section is exactly as long as "QPW" and its zero byte
// read as a number: it opens without a password, and the rewrite reads back.
TEST(PasswordTagLength, UnprotectedFileOfThatDataLengthRoundTrips) {
  TTestDir dir;
  const std::string path = dir.File("qpw.qdb");
  TBuildOptions options;
  options.DataTail = std::string(qdb_format::kPasswordTagAsLength - 3, 'd');
  WriteQdb(path, {{"key", "abc"}}, options);
  ASSERT_EQ(ReadFileBytes(path).substr(4, 4), std::string("QPW\0", 4));
  bool asked = false;
  TQDB db;
  db.OnDemandPassword = [&asked](TQDB&, std::string&) { asked = true; };
  for (int round = 0; round < 2; ++round) {  // as written, then as the store rewrote it
    SCOPED_TRACE(round);
    db.SetFileName(path);
    EXPECT_FALSE(asked);
    EXPECT_EQ(ItemOf(db, "key"), "abc");
    db.SetFileName("");
    EXPECT_FALSE(ParseQdb(ReadFileBytes(path)).Protected);
  }
}

// A real protected file still asks for its password and refuses a wrong one.
TEST(PasswordTagLength, ProtectedFileStillAsksAndChecks) {
  TTestDir dir;
  const std::string path = dir.File("p.qdb");
  TBuildOptions options;
  options.Password = "secret";
  WriteQdb(path, {{"key", "abc"}}, options);
  int asked = 0;
  TQDB db;
  db.OnDemandPassword = [&asked](TQDB&, std::string& password) {
    password = ++asked == 1 ? "wrong" : "secret";
  };
  EXPECT_THROW(db.SetFileName(path), EQDBInvalidPW);
  db.SetFileName(path);
  EXPECT_EQ(asked, 2);
  db.SetFileName("");
}

TEST(Rewrite, EmptyPasswordProtectionStaysWithTheSameCheckValue) {
  TTestDir dir;
  const std::string path = dir.File("e.qdb");
  TBuildOptions options;
  options.Protect = true;  // with the empty password
  WriteQdb(path, {{"k", "v"}, {"gone", "x"}}, options);
  const TParsedQdb before = ParseQdb(ReadFileBytes(path));
  ASSERT_TRUE(before.Protected);
  ASSERT_TRUE(DeleteItem(path, "gone"));
  const TParsedQdb after = ParseQdb(ReadFileBytes(path));
  EXPECT_TRUE(after.Protected);
  EXPECT_EQ(after.CheckValue, before.CheckValue);
  // It reads back, with the empty password, as the store left it.
  TQDB db;
  db.SetFileName(path);
  EXPECT_EQ(db.ItemCount(), 1);
  EXPECT_EQ(ItemOf(db, "gone"), "<missing>");
  EXPECT_EQ(ItemOf(db, "k"), "v");
  db.SetFileName("");
}

// A missing file is created only when it is really missing: the creation never truncates one.
TEST(CreateEmptyFile, NeverTruncatesAFileThatExists) {
  TTestDir dir;
  const std::string path = dir.File("there.qdb");
  WriteFileBytes(path, "someone else's bytes");
  EXPECT_THROW(qdb_format::WriteEmptyFile(path), EQDBFileError);
  EXPECT_EQ(ReadFileBytes(path), "someone else's bytes");
}

}  // namespace
