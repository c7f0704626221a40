/*
 * Exercises TQDB through its public members against containers written by the test builder:
 * defaults, opening and creating files, navigation with its Bof and Eof flags and events, reading
 * items through the cache, deletion and saving on close, read-only mode, progress reports, damaged
 * files and items, key order and case rules, passwords, closes on a full drive, and filtered
 * walks. The StoreTest fixture snapshots the temp folder in SetUp and compares it in TearDown.
 * Most tests therefore end by assigning an empty file name, which closes the store and lets any
 * work file it made be removed before the comparison.
 */
#include "qdb/qdb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

// Only names are collected, so the before and after sets differ exactly when a file was added to
// or removed from the temp folder.
std::set<std::string> TempFiles() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(platform::TempFolder())) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Each item holds "data of " plus its key, so a read shows which item was fetched.
std::vector<TBuildItem> Items(std::initializer_list<const char*> keys) {
  std::vector<TBuildItem> items;
  for (const char* k : keys) items.push_back({k, std::string("data of ") + k});
  return items;
}

// Returns the whole contents of a fresh memory stream after Get has filled it.
std::string GetString(TQDB& db) {
  TMemoryStream s;
  db.Get(s);
  return s.ToString();
}

// Records the events a store fires, in order.
struct EventLog {
  std::vector<std::string> events;
  // Replaces the four handlers of the store; navigate records the key current at that moment, so
  // tests can check both the order of events and where the store moved.
  void Attach(TQDB& db) {
    db.OnNavigate = [this](TQDB& s) { events.push_back("navigate:" + s.CurrentKey()); };
    db.OnFound = [this](TQDB&) { events.push_back("found"); };
    db.OnDeleted = [this](TQDB&) { events.push_back("deleted"); };
    db.OnFileAssigned = [this](TQDB&) { events.push_back("assigned"); };
  }
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = TempFiles(); }
  void TearDown() override { EXPECT_EQ(TempFiles(), before_) << "work files left behind"; }

  std::string Write(const std::string& name, const std::vector<TBuildItem>& items,
                    const TBuildOptions& options = {}) {
    // Each test has its own folder, so equal names in different tests never clash.
    const std::string path = dir_.File(name);
    WriteQdb(path, items, options);
    return path;
  }

  TTestDir dir_;
  std::set<std::string> before_;
};

TEST_F(StoreTest, NewStoreDefaults) {
  TQDB db;
  EXPECT_EQ(db.FileName(), "");
  EXPECT_FALSE(db.Active());
  EXPECT_EQ(db.ItemCount(), 0);
  EXPECT_EQ(db.CurrentKey(), "");
  EXPECT_EQ(db.CacheSize(), 65536);
  EXPECT_EQ(db.CacheFrequency(), 0);
  EXPECT_TRUE(db.SaveOnClose());
  EXPECT_TRUE(db.ExpandedFileNames());
  EXPECT_FALSE(db.ReadOnly());
  EXPECT_FALSE(db.UseGrepMatch());
  EXPECT_EQ(db.AboutVersion(), "2.11");
  db.SetAboutVersion("9.99");
  // The setter is accepted but the reported version stays fixed.
  EXPECT_EQ(db.AboutVersion(), "2.11");
  EXPECT_FALSE(db.Find("anything"));
  TMemoryStream s;
  // Without a file, Find answers false, but Get raises EQDBNoFile.
  EXPECT_THROW(db.Get(s), EQDBNoFile);
}

TEST_F(StoreTest, MissingFileIsCreatedEmptyAndClosesAsTheTwentyByteForm) {
  const std::string path = dir_.File("new.qdb");
  {
    TQDB db;
    db.SetFileName(path);
    EXPECT_TRUE(db.Active());
    // A missing file is created at once as the 21-byte empty container.
    EXPECT_EQ(ReadFileBytes(path).size(), 21u);
    EXPECT_EQ(db.ItemCount(), 0);
    EXPECT_EQ(db.CurrentKey(), "");
    // With no items the store is neither at the beginning nor at the end.
    EXPECT_FALSE(db.Bof());
    EXPECT_FALSE(db.Eof());
    db.SetFileName("");
    EXPECT_FALSE(db.Active());
  }
  // Closing rewrites the container as 20 bytes: the index length drops from 5 to 4 and the tail
  // byte is gone.
  EXPECT_EQ(ReadFileBytes(path), std::string("QDB\0\0\0\0\0QIX\0\4\0\0\0\0\0\0\0", 20));
}

TEST_F(StoreTest, FileNameAssignment) {
  Write("rel.QDB", Items({"a"}));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The relative name below is resolved against this folder; the former folder is restored at the
  // end.
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  TQDB db;
  EventLog log;
  log.Attach(db);
  db.SetFileName("rel");  // relative, no extension: expanded, ".QDB" appended
  EXPECT_EQ(db.FileName(), dir_.File("rel.QDB"));
  EXPECT_EQ(db.ItemCount(), 1);
  db.SetFileName(dir_.File("rel.QDB"));  // the same full path: nothing happens
  // Only the first assignment fired an event, because the repeated full path changed nothing.
  EXPECT_EQ(log.events, std::vector<std::string>{"assigned"});
  db.SetFileName("dotted.");
  // Which branch runs depends on how the platform expands a trailing dot.
  if (platform::ExpandFileName("dotted.").ends_with(".")) {
    // A trailing dot keeps the name as it is.
    EXPECT_EQ(db.FileName(), dir_.File("dotted."));
    EXPECT_TRUE(platform::FileExists(dir_.File("dotted.")));
  } else {
    // Windows drops a trailing dot from every name: "dotted." is "dotted", without extension.
    EXPECT_EQ(db.FileName(), dir_.File("dotted.QDB"));
  }
  db.SetFileName("");
  EXPECT_EQ(db.FileName(), "");
  // Assigning "dotted." and then "" each fired one more assigned event, three in all.
  EXPECT_EQ(log.events.size(), 3u);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(StoreTest, NavigationFlagsAndEvents) {
  TQDB db;
  EventLog log;
  log.Attach(db);
  db.SetFileName(Write("three.qdb", Items({"b", "c", "a"})));
  // Navigation runs in ascending key order, so the items written as b, c, a open at "a" with Bof
  // set.
  EXPECT_TRUE(db.Bof());
  EXPECT_FALSE(db.Eof());
  EXPECT_EQ(db.CurrentKey(), "a");
  EXPECT_EQ(log.events, std::vector<std::string>{"assigned"});  // no navigate at open
  log.events.clear();

  // Each step gives the operation, the key expected afterwards, both flags, and whether one
  // navigate event fires; a Next at the last item or a Prior at the first does not move, so it
  // fires nothing and the flags stay.
  struct Step {
    void (TQDB::*op)();
    const char* key;
    bool bof, eof;
    bool navigates;
  } steps[] = {
      {&TQDB::First, "a", true, false, true},  {&TQDB::Next, "b", false, false, true},
      {&TQDB::Next, "c", false, true, true},   {&TQDB::Next, "c", false, true, false},
      {&TQDB::Prior, "b", false, false, true}, {&TQDB::Prior, "a", true, false, true},
      {&TQDB::Prior, "a", true, false, false}, {&TQDB::Last, "c", false, true, true},
  };
  for (const auto& s : steps) {
    log.events.clear();
    (db.*s.op)();
    EXPECT_EQ(db.CurrentKey(), s.key);
    EXPECT_EQ(db.Bof(), s.bof) << s.key;
    EXPECT_EQ(db.Eof(), s.eof) << s.key;
    EXPECT_EQ(log.events.size(), s.navigates ? 1u : 0u) << s.key;
  }

  // Find leaves the flags as they were and fires navigate before found.
  db.First();
  log.events.clear();
  EXPECT_TRUE(db.Find("C"));  // ignoring case by default
  EXPECT_EQ(db.CurrentKey(), "c");
  EXPECT_TRUE(db.Bof());
  EXPECT_FALSE(db.Eof());
  EXPECT_EQ(log.events, (std::vector<std::string>{"navigate:c", "found"}));
  log.events.clear();
  // A failed Find keeps the current item and fires no event.
  EXPECT_FALSE(db.Find("zz"));
  EXPECT_EQ(db.CurrentKey(), "c");
  EXPECT_TRUE(log.events.empty());
  db.SetFileName("");
}

TEST_F(StoreTest, WalkVisitsEveryItemOnceEvenASingleOne) {
  // The loop processes an item before testing Eof, so it visits each item once only if Eof is
  // already set when the last item becomes current; with a single item First must set it.
  for (auto keys : {std::vector<const char*>{"only"}, std::vector<const char*>{"x", "y", "z"}}) {
    std::vector<TBuildItem> items;
    for (const char* k : keys) items.push_back({k, k});
    TQDB db;
    // The same file name is reused in each round; the previous store was closed first, so the
    // rewrite does not clash.
    db.SetFileName(Write("walk.qdb", items));
    std::vector<std::string> seen;
    db.First();
    for (;;) {
      seen.push_back(GetString(db));
      if (db.Eof()) break;
      db.Next();
    }
    EXPECT_EQ(seen, std::vector<std::string>(keys.begin(), keys.end()));
    db.SetFileName("");
  }
}

TEST_F(StoreTest, EmptyStoreReportsNoDataOrCallsTheHandler) {
  TQDB db;
  db.SetFileName(dir_.File("empty.qdb"));
  try {
    db.First();
    ADD_FAILURE();
  } catch (const EQDBNoData& e) {
    // The report names the file that has no items.
    EXPECT_EQ(std::string(e.what()), "File " + dir_.File("empty.qdb") + " is empty");
  }
  EXPECT_TRUE(db.Bof());  // the flags keep what the operation set before the report
  int warnings = 0;
  // With WarnNoData set, the report goes to the handler instead of raising EQDBNoData.
  db.WarnNoData = [&](TQDB&) { ++warnings; };
  db.First();
  TMemoryStream s;
  db.Get(s);
  db.Next();
  db.Prior();
  EXPECT_EQ(warnings, 2);  // First and Get; Next and Prior do not try to move
  EXPECT_FALSE(db.Bof());
  EXPECT_FALSE(db.Eof());
  db.SetFileName("");
}

TEST_F(StoreTest, CaseSensitiveFileFindsOnlyTheExactCase) {
  for (const bool sensitive : {false, true}) {
    auto items = Items({"Alpha", "beta"});
    // The system item carries the case setting; CaseSensitiveItem builds it from 1 or 0.
    items.push_back(CaseSensitiveItem(sensitive ? 1 : 0));
    TBuildOptions options;
    options.CaseSensitive = sensitive;
    TQDB db;
    db.SetFileName(Write("case.qdb", items, options));
    EXPECT_EQ(db.CaseSensitive(), sensitive);
    EXPECT_EQ(db.ItemCount(), 2);  // the system item is never visited
    EXPECT_TRUE(db.Find("Alpha"));
    EXPECT_EQ(db.Find("alpha"), !sensitive);
    // The system key is not reachable through Find.
    EXPECT_FALSE(db.Find("QDBCaseSensitive"));
    db.SetFileName("");
  }
  // A 2-byte setting leaves keys ignoring case.
  auto items = Items({"k"});
  items.push_back({"QDBCaseSensitive", std::string("\1\1", 2), true});
  TQDB db;
  db.SetFileName(Write("case2.qdb", items));
  EXPECT_FALSE(db.CaseSensitive());
  db.SetFileName("");
}

TEST_F(StoreTest, GetReadsPlainCompressedAndEmptyItemsThroughTheCache) {
  const std::string big(100000, 'x');
  std::vector<TBuildItem> items = {{"plain", "abc"}, {"packed", "", false, true}, {"zero", ""}};
  // The compressed payload is 5000 + 4 + 100000 = 105004 bytes, more than the default cache size
  // of 65536.
  items[1].Bytes = std::string(5000, 'q') + "tail" + big;
  TQDB db;
  db.SetFileName(Write("get.qdb", items));
  ASSERT_TRUE(db.Find("packed"));
  EXPECT_EQ(GetString(db), items[1].Bytes);
  ASSERT_TRUE(db.Find("zero"));
  TMemoryStream empty;
  db.Get(empty);
  // An empty item leaves the stream empty and at position 0.
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.Position(), 0);

  ASSERT_TRUE(db.Find("plain"));
  // Resetting the counter makes the figure below come from the next two reads only: one miss, then
  // one hit, gives 50.
  db.SetCacheFrequency(0);
  TMemoryStream old;
  old.Write("0123456789", 10);
  db.Get(old);  // overwrites the beginning, keeps the size
  EXPECT_EQ(old.ToString(), "abc3456789");
  // Get rewinds the target stream after writing.
  EXPECT_EQ(old.Position(), 0);
  EXPECT_EQ(GetString(db), "abc");  // second read: a cache hit
  EXPECT_EQ(db.CacheFrequency(), 50);
  db.SetFileName("");
}

TEST_F(StoreTest, UnchangedStoreIsWrittenBackByteForByte) {
  // Both an unprotected and a protected container must survive an open and close unchanged.
  for (const std::string password : {"", "secret"}) {
    std::vector<TBuildItem> items = Items({"k1", "K2", "k3"});
    items.push_back({"sys", "s", true, false, 0x40});
    items[0].ExtraFlags = 0x80000000u;  // unknown flag bits survive
    items.push_back({"cmp", std::string(3000, 'z'), false, true});
    TBuildOptions options;
    options.Password = password;
    const std::string path = Write("same.qdb", items, options);
    const std::string before = ReadFileBytes(path);
    TQDB db;
    db.OnDemandPassword = [&](TQDB&, std::string& p) { p = password; };
    db.SetFileName(path);
    // Five items are written, but the one marked system is not counted, leaving 4.
    EXPECT_EQ(db.ItemCount(), 4);
    db.SetFileName("");
    EXPECT_EQ(ReadFileBytes(path), before) << "password '" << password << "'";
  }
}

TEST_F(StoreTest, RewrittenFileKeepsItsPermissions) {
  const std::string path = Write("mode.qdb", Items({"a"}));
  // If the file system does not keep permission bits, the test is skipped rather than failed.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat given {};
  ASSERT_EQ(stat(path.c_str(), &given), 0);
  if ((given.st_mode & 07777) != 0640u) GTEST_SKIP() << "this system keeps no permission bits";
  TQDB db;
  db.SetFileName(path);
  db.SetFileName("");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(StoreTest, DeleteMovesAsSpecifiedAndReachesTheFileOnlyWhenSaved) {
  TQDB db;
  EventLog log;
  log.Attach(db);
  const std::string path = Write("del.qdb", Items({"a", "b", "c"}));
  // The data section length is taken before any deletion so it can be compared after the save.
  const std::int32_t data_length = ParseQdb(ReadFileBytes(path)).Data.size();
  db.SetFileName(path);
  log.events.clear();
  db.Delete();  // the first item: position 0 now denotes "b", the key is empty
  EXPECT_EQ(db.Current(), 0);
  EXPECT_EQ(db.CurrentKey(), "");
  EXPECT_EQ(db.ItemCount(), 2);
  EXPECT_TRUE(db.Bof());
  EXPECT_FALSE(db.Eof());
  EXPECT_EQ(log.events, std::vector<std::string>{"deleted"});
  db.Last();
  log.events.clear();
  db.Delete();  // the last item: the one before becomes current
  // Deleting the last item moves to the one before it, so navigate fires before deleted.
  EXPECT_EQ(log.events, (std::vector<std::string>{"navigate:b", "deleted"}));
  EXPECT_TRUE(db.Eof());
  db.SetFileName("");
  TParsedQdb parsed = ParseQdb(ReadFileBytes(path));
  ASSERT_EQ(parsed.Entries.size(), 1u);
  EXPECT_EQ(parsed.Entries[0].Key, "b");
  // Deletion removes index entries only; the data section keeps its former length.
  EXPECT_EQ(static_cast<std::int32_t>(parsed.Data.size()), data_length);

  // SaveOnClose off: the deletion is lost, the file keeps its contents.
  db.SetSaveOnClose(false);
  db.SetFileName(path);
  db.Delete();
  EXPECT_EQ(db.ItemCount(), 0);
  db.SetFileName("");
  // Reopening shows that the deletion made with SaveOnClose off never reached the file.
  db.SetFileName(path);
  EXPECT_TRUE(db.Find("b"));
  db.SetFileName("");
}

TEST_F(StoreTest, ReadOnlyLeavesTheFileUntouchedAndRefusesDelete) {
  const std::string path = Write("ro.qdb", Items({"a"}));
  // A fixed modification time lets the check at the end prove that closing did not rewrite the
  // file.
  SetFileTime(path, 1000000000);
  const std::string before = ReadFileBytes(path);
  TQDB db;
  db.SetReadOnly(true);
  db.SetFileName(path);
  EXPECT_THROW(db.Delete(), EQDBReadOnly);
  int warned = 0;
  db.WarnReadOnly = [&](TQDB&) { ++warned; };
  // With WarnReadOnly set, the refusal goes to the handler instead of raising EQDBReadOnly, and
  // nothing is deleted.
  db.Delete();
  EXPECT_EQ(warned, 1);
  EXPECT_EQ(db.ItemCount(), 1);
  db.SetFileName("");
  EXPECT_EQ(ReadFileBytes(path), before);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);

  // A file without write permission switches ReadOnly on by itself.
  const std::string locked = Write("locked.qdb", Items({"a"}));
  chmod(locked.c_str(), 0444);
  TQDB other;
  other.SetFileName(locked);
  EXPECT_TRUE(other.ReadOnly());
  other.SetFileName("");
}

TEST_F(StoreTest, ProgressWhileLoadingAndClosing) {
  std::vector<TBuildItem> items;
  // 25 items give the load and close progress steps listed below.
  for (int i = 0; i < 25; ++i) items.push_back({"key" + std::to_string(100 + i), "v"});
  TQDB db;
  std::vector<std::pair<int, TProgressOrigin>> reports;
  db.ProgressUpdate = [&](TQDB&, TPercentage p, TProgressOrigin k) { reports.push_back({p, k}); };
  db.SetFileName(Write("progress.qdb", items));
  std::vector<std::pair<int, TProgressOrigin>> expected;
  for (int p = 10; p <= 80; p += 10) expected.push_back({p, prStart});  // I = 3, 6, ... 24
  // Loading ends with a report of 0.
  expected.push_back({0, prStart});
  EXPECT_EQ(reports, expected);
  reports.clear();
  db.SetFileName("");
  expected.clear();
  // Unlike loading, closing also reports at the first entry, then ends with a report of 0 as well.
  for (int p = 0; p <= 80; p += 10) expected.push_back({p, prFinish});  // I = 0, 3, ... 24
  expected.push_back({0, prFinish});
  EXPECT_EQ(reports, expected);
}

TEST_F(StoreTest, DamagedFilesFailTheOpenAndLeaveNoFileAssigned) {
  // The message ending shared by every corrupt-file case.
  const std::string corrupt_suffix = " is corrupt. Disable automatic backups and restore.";
  struct Case {
    const char* name;
    TBuildOptions options;
    std::vector<TBuildItem> items;
    const char* message;  // "" = the corrupt-file message
  };
  std::vector<Case> cases;
  // The cases are a wrong magic, a wrong index tag, an entry count beyond the entries present, a
  // count far beyond the file, a file cut short, and two system items with one key kept in written
  // order.
  cases.push_back({"magic", {}, Items({"a"}), ""});
  cases.back().options.Magic = std::string("QDX\0", 4);
  cases.push_back({"tag", {}, Items({"a"}), ""});
  cases.back().options.IndexTag = std::string("QIY\0", 4);
  cases.push_back({"short-index", {}, Items({"a", "b"}), ""});
  cases.back().options.EntryCount = 3;
  cases.push_back({"huge-count", {}, Items({"a"}), ""});
  cases.back().options.EntryCount = 67108864;
  cases.push_back({"truncated", {}, Items({"a", "b"}), ""});
  cases.back().options.TruncateTo = 30;
  cases.push_back({"dup-system", {}, {{"s", "1", true}, {"s", "2", true}, {"m", "3"}}, "dup"});
  cases.back().options.KeepOrder = true;
  for (auto& c : cases) {
    const std::string path = Write(std::string(c.name) + ".qdb", c.items, c.options);
    TQDB db;
    try {
      db.SetFileName(path);
      ADD_FAILURE() << c.name << " opened";
    } catch (const EQDBError& e) {
      const std::string expected = std::string(c.message) == "dup"
                                       ? "Not enough memory to extend the index to " + path
                                       : "The file " + path + corrupt_suffix;
      EXPECT_EQ(e.what(), expected) << c.name;
    }
    // A failed open leaves no file assigned, the store inactive and both indexes empty.
    EXPECT_EQ(db.FileName(), "") << c.name;
    EXPECT_FALSE(db.Active()) << c.name;
    EXPECT_EQ(db.MainIndex().Count() + db.SystemIndex().Count(), 0) << c.name;
  }
}

TEST_F(StoreTest, DamagedItemsGiveTheCorruptErrorAndTheStoreStaysUsable) {
  std::vector<TBuildItem> items = {
      {"beyond", "abc"}, {"negative", "abc"}, {"good", "fine"}, {"badpack", "xyz"}};
  // Three faults: a length beyond the data section, a negative offset, and a compressed flag on
  // bytes that are not compressed.
  items[0].Length = 1000;
  items[1].Offset = -5;
  items[3].ExtraFlags = 2;  // claims to be compressed but is not
  TQDB db;
  const std::string path = Write("items.qdb", items);
  db.SetFileName(path);
  for (const char* key : {"beyond", "negative", "badpack"}) {
    ASSERT_TRUE(db.Find(key));
    TMemoryStream s;
    try {
      db.Get(s);
      ADD_FAILURE() << key;
    } catch (const EQDBIndexError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The file " + path + " is corrupt. Disable automatic backups and restore.");
    }
  }
  // After the failed reads, the sound item can still be read.
  ASSERT_TRUE(db.Find("good"));
  EXPECT_EQ(GetString(db), "fine");
  db.SetFileName("");
}

// A file whose index is whole but one of whose items does not expand is damaged there too:
// once a read failed, closing leaves it byte for byte, its modification time included.
TEST_F(StoreTest, AnItemThatCannotBeReadKeepsTheFileAsItIs) {
  TBuildItem bad{"badpack", "xyz"};
  bad.ExtraFlags = 2;  // claims to be compressed but is not
  const std::string path = Write("unreadable.qdb", {{"good", "fine"}, bad});
  SetFileTime(path, 1000000000);
  const std::string bytes = ReadFileBytes(path);
  const auto time = std::filesystem::last_write_time(path);
  for (const bool read_bad : {false, true}) {
    SCOPED_TRACE(read_bad);
    TQDB db;
    db.SetFileName(path);
    // The index is whole, so the open itself does not mark the store damaged.
    EXPECT_FALSE(db.Damaged());
    ASSERT_TRUE(db.Find(read_bad ? "badpack" : "good"));
    TMemoryStream item;
    if (read_bad) {
      EXPECT_THROW(db.Get(item), EQDBIndexError);
    } else {
      db.Get(item);
    }
    EXPECT_EQ(db.ItemUnreadable(), read_bad);
    db.SetFileName("");
    EXPECT_EQ(ReadFileBytes(path), bytes);
    // Without a failed read the file is rewritten as ever (same bytes, a new time).
    EXPECT_EQ(std::filesystem::last_write_time(path) == time, read_bad);
    // The time is restored so the next round starts from the same state.
    SetFileTime(path, 1000000000);
  }
}

TEST_F(StoreTest, KeysStoredInAnotherOrderAreAllFoundAndVisitedOnce) {
  // Written ascending (as a foreign or damaged writer might), not descending.
  std::vector<TBuildItem> items = Items({"a", "d", "b", "c", "e"});
  TBuildOptions options;
  options.KeepOrder = true;
  TQDB db;
  db.SetFileName(Write("order.qdb", items, options));
  // Keys not stored in the expected order make the store rebuild its index order on open.
  EXPECT_TRUE(db.IndexWasReordered());
  for (const auto& it : items) EXPECT_TRUE(db.Find(it.Key)) << it.Key;
  std::vector<std::string> walk;
  db.First();
  for (;;) {
    walk.push_back(db.CurrentKey());
    if (db.Eof()) break;
    db.Next();
  }
  // The walk follows ascending order whatever order the file stored the keys in.
  EXPECT_EQ(walk, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  db.SetFileName("");
}

TEST_F(StoreTest, KeysThatCompareEqualStayReachableByTheirOwnBytes) {
  // "Clip" and "clip" are equal ignoring case; a file may still hold both (written by a
  // case-sensitive store whose setting was lost). Each is found by its own bytes, and the
  // walk visits both.
  std::vector<TBuildItem> items = {{"clip", "lower"}, {"Clip", "upper"}, {"x", "x"}};
  TBuildOptions options;
  options.CaseSensitive = true;
  TQDB db;
  db.SetFileName(Write("equal.qdb", items, options));
  ASSERT_TRUE(db.Find("Clip"));
  EXPECT_EQ(GetString(db), "upper");
  ASSERT_TRUE(db.Find("clip"));
  EXPECT_EQ(GetString(db), "lower");
  EXPECT_TRUE(db.Find("CLIP"));  // ignoring case, either of the two answers
  // Both keys that differ only in case are counted, as well as "x".
  EXPECT_EQ(db.ItemCount(), 3);
  db.SetFileName("");
}

TEST_F(StoreTest, ProtectedFileNeedsItsPassword) {
  TBuildOptions options;
  options.Password = "pw";
  const std::string path = Write("prot.qdb", Items({"a"}), options);
  TQDB db;
  EXPECT_THROW(db.SetFileName(path), EQDBInvalidPW);  // no handler: empty password
  EXPECT_EQ(db.FileName(), "");
  db.OnDemandPassword = [](TQDB&, std::string& p) { p = "wrong"; };
  EXPECT_THROW(db.SetFileName(path), EQDBInvalidPW);
  db.OnDemandPassword = [](TQDB&, std::string& p) { p = "pw"; };
  db.SetFileName(path);
  EXPECT_EQ(GetString(db), "data of a");
  db.SetFileName("");
  // Closing wrote the file back still protected by the same password, with its one entry.
  EXPECT_EQ(ParseQdb(ReadFileBytes(path), "pw").Entries.size(), 1u);
}

TEST_F(StoreTest, CloseOnAFullDriveKeepsTheFormerFile) {
  TSmallFileSystem small(96);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string path = small.File("full.qdb");
  WriteQdb(path, {{"a", std::string(40000, 'a')}});
  const std::string before = ReadFileBytes(path);
  TQDB db;
  db.SetFileName(path);
  // Fill the drive so that the rewritten container cannot be placed beside the old one.
  WriteFileBytes(small.File("filler"), std::string(96 * 1024 - before.size() - 8192, 'f'));
  try {
    db.SetFileName("");
    ADD_FAILURE() << "close succeeded on a full drive";
  } catch (const EQDBError& e) {
    // The fixed text, then the copy that could not be written beside the file, and the drive.
    EXPECT_EQ(std::string(e.what()).rfind("The drive is full: the file " + path + ".partial-", 0),
              0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("Free some space on the drive that holds " + small.Path()),
              std::string::npos)
        << e.what();
  }
  // Even though closing failed, the store is left closed and the former file is unchanged.
  EXPECT_EQ(db.FileName(), "");
  EXPECT_FALSE(db.Active());
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(StoreTest, DestructorReportsACloseFailureInsteadOfThrowing) {
  TSmallFileSystem small(96);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string path = small.File("dtor.qdb");
  WriteQdb(path, {{"a", std::string(40000, 'a')}});
  const std::string before = ReadFileBytes(path);
  std::string reported;
  {
    TQDB db;
    // When the destructor closes the store, the failure text goes to this handler instead of being
    // raised.
    db.OnCloseFailure = [&](const std::string& m) { reported = m; };
    db.SetFileName(path);
    WriteFileBytes(small.File("filler"), std::string(96 * 1024 - before.size() - 8192, 'f'));
  }
  EXPECT_EQ(reported.rfind("The drive is full: the file " + path + ".partial-", 0), 0u) << reported;
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(StoreTest, FilteredWalkAndTheEofRule) {
  // Keys in order: apple, apricot, banana, blueberry, cherry. Filter "<b>": keys containing b.
  TQDB db;
  db.SetFileName(Write("filter.qdb", Items({"apple", "apricot", "banana", "blueberry", "cherry"})));
  db.SetFilter("<B>");  // ignoring case, so an upper-case filter matches too
  for (const bool aggressive : {false, true}) {
    db.SetAggressiveUpdate(aggressive);
    std::vector<std::string> processed;
    db.First();
    // The guard ends the loop after 10 steps in case Eof is never set.
    for (int guard = 0; guard < 10; ++guard) {
      processed.push_back(db.CurrentKey());
      if (db.Eof()) break;
      db.Next();
    }
    // Without the aggressive refresh Eof only comes from the Next that cannot move, so a
    // process-then-test loop handles the last matching key twice.
    const std::vector<std::string> expected =
        aggressive ? std::vector<std::string>{"banana", "blueberry"}
                   : std::vector<std::string>{"banana", "blueberry", "blueberry"};
    EXPECT_EQ(processed, expected) << "aggressive " << aggressive;
  }
  db.SetUseGrepMatch(true);
  db.SetFilter("^ap");
  db.Last();
  // Of the keys that start with "ap", apple and apricot, Last goes to the later one.
  EXPECT_EQ(db.CurrentKey(), "apricot");
  db.SetFilter("zzz");  // nothing matches: First reports out of bounds
  EXPECT_THROW(db.First(), EQDBOutOfBounds);
  db.SetFilter("");  // no filter: navigation ignores the match function again
  db.First();
  EXPECT_EQ(db.CurrentKey(), "apple");
  db.SetFileName("");
}

}  // namespace
