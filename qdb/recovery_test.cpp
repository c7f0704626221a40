// A store opened for recovery serves the whole entries beyond an entry count that is too small
// and never changes the file; a salvage writes every entry that can be read into a new whole
// container (with the original's protection) and never touches the damaged file or an
// existing target. One table of damaged files (tests/support/damaged_indexes.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/collation.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/salvage.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/damaged_indexes.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

namespace {

// The items a case's file holds, by the key a store reads (cut at 255 bytes).
TItemMap ItemsOf(const TIndexCase& c) {
  TItemMap items;
  for (const TBuildItem& item : c.Items) items[item.Key.substr(0, 255)] = item.Bytes;
  return items;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(RecoveryStore, ServesEveryWholeEntryInKeyOrderAndLeavesTheFileByteForByte) {
  TTestDir dir;
  for (const TIndexCase& c : RecoveryCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File("case.qdb");
    WriteQdb(path, c.Items, c.Options);
    const std::string before = ReadFileBytes(path);
    const TItemMap expected = ItemsOf(c);

    TQDB db;  // not read-only, saving on close: only the damage keeps the file as it was
    db.SetRecovery(true);
    db.SetFileName(path);
    EXPECT_EQ(db.Damaged(), c.Damaged);
    EXPECT_EQ(db.ItemCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(db.RecoveredEntries(), static_cast<int>(c.Recovered.size()));
    TItemMap served;
    for (int i = 0; i < db.ItemCount(); ++i) {
      db.MoveTo(i);
      const std::string key = db.CurrentKey();
      if (i > 0) {
        EXPECT_LE(platform::CompareKeys(db.KeyAt(i - 1), key, false), 0) << key;
      }
      EXPECT_EQ(db.Recovered(i), Contains(c.Recovered, key)) << key;
      TMemoryStream item;
      if (Contains(c.Unreadable, key)) {
        EXPECT_THROW(db.Get(item), EQDBIndexError) << key;
        continue;
      }
      db.Get(item);
      served[key] = item.ToString();
      // Lookups by key find the recovered entries as well.
      EXPECT_TRUE(db.Find(key)) << key;
    }
    for (const std::string& key : c.Unreadable) served[key] = expected.at(key);
    EXPECT_EQ(served, expected);
    if (!c.Recovered.empty()) {
      EXPECT_NE(db.DamageReason().find("they were read as well"), std::string::npos)
          << db.DamageReason();
    }
    db.SetFileName("");
    if (c.Damaged) {
      EXPECT_EQ(ReadFileBytes(path), before) << "a damaged file was rewritten";
    }
  }
}

TEST(Salvage, CopiesEveryReadableEntryIntoAWholeFileAndListsTheRest) {
  TTestDir dir;
  int cases_done = 0;
  for (const TIndexCase& c : SalvageCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File("damaged.qdb");
    const std::string copy = dir.File("copy" + std::to_string(cases_done++) + ".qdb");
    WriteQdb(path, c.Items, c.Options);
    const std::string before = ReadFileBytes(path);

    TSalvageReport report;
    {
      TQDB db;
      db.SetReadOnly(true);
      db.SetRecovery(true);
      db.SetFileName(path);
      report = Salvage(db, copy);
      // The target now exists: a second salvage refuses it and leaves it alone.
      const std::string written = ReadFileBytes(copy);
      EXPECT_THROW(Salvage(db, copy), EQDBFileError);
      EXPECT_EQ(ReadFileBytes(copy), written);
      db.SetFileName("");
    }
    EXPECT_EQ(ReadFileBytes(path), before) << "the damaged file changed";

    std::vector<std::string> left_out;
    for (const TSalvageLeftOut& left : report.LeftOut) left_out.push_back(left.Key);
    EXPECT_EQ(left_out, c.LeftOut);
    EXPECT_EQ(report.Recovered, static_cast<int>(c.Recovered.size()));

    const TItemMap expected = SalvagedItems(c);
    EXPECT_EQ(report.MainItems, static_cast<int>(expected.size()));
    // The copy is whole: a plain store finds no damage, no disorder, and reads every item.
    TQDB plain;
    plain.SetReadOnly(true);
    plain.SetFileName(copy);
    EXPECT_FALSE(plain.Damaged()) << plain.DamageReason();
    EXPECT_FALSE(plain.IndexWasReordered());
    EXPECT_EQ(plain.ItemCount(), static_cast<int>(expected.size()));
    plain.SetFileName("");
    EXPECT_EQ(ReadAllItems(copy), expected);
    // Nothing of ours is left beside the copy.
    EXPECT_FALSE(platform::FileExists(copy + ".partial"));
  }
}

TEST(Salvage, ProtectedFileGivesACopyWithTheSamePassword) {
  TTestDir dir;
  const std::string path = dir.File("p.qdb");
  const std::string copy = dir.File("copy.qdb");
  TIndexCase c = RecoveryCases()[1];  // the count says 2 and the index holds 6
  ASSERT_EQ(c.Name, "count with a bit flipped");
  c.Items.push_back(CaseSensitiveItem());
  c.Options.Password = "s3cret";
  WriteQdb(path, c.Items, c.Options);
  const std::string before = ReadFileBytes(path);

  const auto with_password = [](TQDB& db) {
    db.OnDemandPassword = [](TQDB&, std::string& password) { password = "s3cret"; };
  };
  {
    TQDB db;
    db.SetReadOnly(true);
    db.SetRecovery(true);
    with_password(db);
    db.SetFileName(path);
    const TSalvageReport report = Salvage(db, copy);
    EXPECT_EQ(report.MainItems, 6);
    EXPECT_EQ(report.SystemItems, 1);
    db.SetFileName("");
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  const TParsedQdb original = ParseQdb(before, "s3cret");
  const TParsedQdb salvaged = ParseQdb(ReadFileBytes(copy), "s3cret");
  EXPECT_TRUE(salvaged.Protected);
  EXPECT_EQ(salvaged.CheckValue, original.CheckValue);

  TQDB without;
  EXPECT_THROW(without.SetFileName(copy), EQDBInvalidPW);
  TQDB db;
  with_password(db);
  db.SetFileName(copy);
  EXPECT_FALSE(db.Damaged());
  EXPECT_TRUE(db.CaseSensitive());
  EXPECT_EQ(db.ItemCount(), 6);
  ASSERT_TRUE(db.Find("k02"));
  TMemoryStream item;
  db.Get(item);
  EXPECT_EQ(item.ToString(), "data of k02");
  db.SetFileName("");
}

}  // namespace
