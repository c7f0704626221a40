/*
 * Checks the paged list and the key lists against their documented behaviour. The TQDBList tests
 * store small integers as pointer values and read them back in order. They follow capacity, page
 * size and page count through growth and shrinking, and compare random inserts and deletes with a
 * std::vector. AllocationWatch installs an allocation hook that records block sizes and fails one
 * chosen allocation, so the failure tests can check that entries survive and that errors keep
 * their messages. The remaining tests cover Find, FindNext, sorted and append Add, key truncation,
 * Reverse, case switching and a failed Add, plus ownership in TIndexList.
 */
#include "qdb/support/key_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

#include "qdb/errors.h"

namespace {

// The pointer values are only stored and compared as integers, never dereferenced.
void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }

std::vector<std::intptr_t> Contents(const TQDBList& list) {
  std::vector<std::intptr_t> out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    out.push_back(reinterpret_cast<std::intptr_t>(list.Get(i)));
  }
  return out;
}

void Fill(TQDBList& list, std::int32_t n) {
  // Appends 1 to n in order, so the Contents of a filled list is 1..n.
  for (std::int32_t i = 0; i < n; ++i) list.Insert(list.Count(), P(i + 1));
}

std::vector<std::string> Keys(const TQDBStringList& list) {
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetKey(i));
  return out;
}

// Records the size of every block the lists allocate and fails the allocation numbered
// fail_at (1-based): with std::bad_alloc, or with another exception when bad_alloc is false.
class AllocationWatch {
 public:
  explicit AllocationWatch(int fail_at = 0, bool bad_alloc = true) {
    // count is raised before the check, so the failing allocation is counted too, but only
    // successful sizes are recorded. fail_at 0 never matches, because count is at least 1.
    SetListAllocationHook([this, fail_at, bad_alloc](std::size_t bytes) {
      ++count;
      if (count == fail_at) {
        if (bad_alloc) throw std::bad_alloc();
        throw std::runtime_error("device gone");
      }
      sizes.push_back(bytes);
    });
  }
  // Removes the hook, which captures this, so allocations after the watch is gone are neither
  // counted nor failed.
  ~AllocationWatch() { SetListAllocationHook(nullptr); }
  int count = 0;
  std::vector<std::size_t> sizes;
};

// Any exception other than EQDBListError passes through and fails the test on its own.
void ExpectListError(const std::function<void()>& call, const char* message) {
  try {
    call();
    ADD_FAILURE() << "no EQDBListError, expected: " << message;
  } catch (const EQDBListError& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

}  // namespace

// Each case traces growth. Five entries force the grow from 4 to 16, giving pages of 4 and two
// pages used. Seventeen entries reach capacity 64 with pages of 8, so three pages are used.
TEST(QDBList, GeometryFollowsTheEntryCount) {
  const struct {
    std::int32_t entries, capacity, page_size, pages_used;
  } cases[] = {
      {0, 4, 2, 0}, {1, 4, 2, 1}, {4, 4, 2, 2}, {5, 16, 4, 2}, {16, 16, 4, 4}, {17, 64, 8, 3},
  };
  for (const auto& c : cases) {
    AllocationWatch watch;
    TQDBList list;
    Fill(list, c.entries);
    EXPECT_EQ(list.Capacity(), c.capacity) << c.entries;
    EXPECT_EQ(list.PageSize(), c.page_size) << c.entries;
    EXPECT_EQ(list.PagesUsed(), c.pages_used) << c.entries;
    EXPECT_EQ(list.PageBytes(), static_cast<std::int32_t>(sizeof(void*)) * c.page_size);
    EXPECT_EQ(list.DirBytes(), list.PageBytes());
    // Every block allocated during the fill, the constructor's directory included, fits in one
    // page of the final geometry, because earlier geometries are smaller.
    for (std::size_t bytes : watch.sizes) EXPECT_LE(bytes, sizeof(void*) * c.page_size);
    std::vector<std::intptr_t> expected;
    for (std::int32_t i = 1; i <= c.entries; ++i) expected.push_back(i);
    EXPECT_EQ(Contents(list), expected) << c.entries;
  }
}

// A request of 67108864 rounds up to 4^14, which is above the limit. INT32_MAX rounds to 4^16,
// also above it. Both are refused.
TEST(QDBList, SetCapacityPicksThePowerOfFourAboveTheRequest) {
  const struct {
    std::int32_t request, capacity;  // capacity 0: refused as out of bounds
  } cases[] = {
      {-1, 4},       {0, 4},         {3, 4}, {4, 16}, {15, 16}, {16, 64}, {67108863, 67108864},
      {67108864, 0}, {INT32_MAX, 0},
  };
  for (const auto& c : cases) {
    TQDBList list;
    Fill(list, 3);
    if (c.capacity == 0) {
      ExpectListError([&] { list.SetCapacity(c.request); }, qdb_msg::kListOutOfBounds);
      // A refusal keeps the old capacity and the three entries.
      EXPECT_EQ(list.Capacity(), 4);
    } else {
      list.SetCapacity(c.request);
      EXPECT_EQ(list.Capacity(), c.capacity) << c.request;
    }
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{1, 2, 3})) << c.request;
  }
}

TEST(QDBList, LargestGeometryKeepsBlocksSmallAndRefusesToGrow) {
  AllocationWatch watch;
  TQDBList list;
  // 67108863 rounds up to 4^13, so k = 13 and the directory holds 8192 page pointers. Grow would
  // then ask for 4^14, which is refused.
  list.SetCapacity(67108863);
  EXPECT_EQ(list.PageShift(), 13);
  EXPECT_EQ(list.DirBytes(), static_cast<std::int32_t>(sizeof(void*) * 8192));
  ExpectListError([&] { list.Grow(); }, qdb_msg::kListOutOfBounds);
  EXPECT_EQ(list.Capacity(), TQDBList::kMaxCapacity);
  for (std::size_t bytes : watch.sizes) EXPECT_LE(bytes, sizeof(void*) * 8192);
}

TEST(QDBList, RefusesACapacityBelowTheCount) {
  TQDBList list;
  Fill(list, 20);
  const auto before = Contents(list);
  // With 20 entries the list is at capacity 64 with pages of 8, so three pages. The request of 10
  // rounds to 16, below the count.
  ExpectListError([&] { list.SetCapacity(10); }, qdb_msg::kListOutOfBounds);
  EXPECT_EQ(list.Capacity(), 64);
  EXPECT_EQ(list.PagesUsed(), 3);
  EXPECT_EQ(Contents(list), before);
}

// Random inserts and deletes at any position, against a vector, through several geometries
// while the list grows and shrinks: entries must carry over page borders in both directions, and
// pages must exist exactly while they hold an entry.
TEST(QDBList, InsertAndDeleteCarryEntriesAcrossPages) {
  TQDBList list;
  std::vector<std::intptr_t> model;
  // The fixed seed makes any failure reproducible. Phases of 1000 steps alternate between 70 and
  // 30 percent inserts, so the list grows and shrinks through several geometries.
  std::mt19937 random(12345);
  std::intptr_t next = 1;
  for (int step = 0; step < 4000; ++step) {
    const bool grow_phase = (step / 1000) % 2 == 0;
    const bool insert = model.empty() || random() % 10 < (grow_phase ? 7u : 3u);
    if (insert) {
      const auto at = static_cast<std::int32_t>(random() % (model.size() + 1));
      list.Insert(at, P(next));
      model.insert(model.begin() + at, next++);
    } else {
      const auto at = static_cast<std::int32_t>(random() % model.size());
      list.Delete(at);
      model.erase(model.begin() + at);
    }
    ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
    // A page exists exactly while it holds an entry: the page count is the entry count rounded up
    // to whole pages.
    ASSERT_EQ(list.PagesUsed(), (list.Count() + list.PageSize() - 1) / list.PageSize());
    if (step % 50 == 0) {
      // The full comparison runs only every 50 steps. The count and page checks run on every step.
      ASSERT_EQ(Contents(list), model) << step;
    }
  }
  EXPECT_EQ(Contents(list), model);
  // Reaching capacity 256 means the list passed through the 4, 16 and 64 geometries.
  EXPECT_GE(list.Capacity(), 256);
}

TEST(QDBList, InsertAtFrontAndDeleteFrontOfFullPages) {
  TQDBList list;
  Fill(list, 12);  // pages of 4, three of them full
  // Twelve entries give capacity 16 and pages of 4, so inserting at the front adds a fourth page
  // and carries one entry across each border.
  list.Insert(0, P(100));
  EXPECT_EQ(Contents(list),
            (std::vector<std::intptr_t>{100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(list.PagesUsed(), 4);
  // Deleting the front pulls the entries back, and the fourth page, now empty, is freed.
  list.Delete(0);
  EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(list.PagesUsed(), 3);
}

TEST(QDBList, EmptyingFreesPagesButKeepsCapacityUntilClear) {
  TQDBList list;
  Fill(list, 5);
  while (list.Count() > 0) list.Delete(list.Count() - 1);
  EXPECT_EQ(list.PagesUsed(), 0);
  EXPECT_EQ(list.Capacity(), 16);
  Fill(list, 5);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PagesUsed(), 0);
  EXPECT_EQ(list.Capacity(), 4);
}

// An allocation failing inside Insert leaves the entries as they were; a capacity already
// grown stays grown. Other failures than lack of memory pass through unchanged.
TEST(QDBList, AllocationFailureLeavesTheListUnchanged) {
  const struct {
    std::int32_t entries;
    int fail_at;  // allocation counted from the Insert on
    std::int32_t capacity_after;
  } cases[] = {
      {4, 1, 4},    // new directory
      {4, 2, 4},    // first new page
      {4, 3, 16},   // the page for the new entry, after growing
      {16, 3, 16},  // second new page of the copy
      {8, 1, 16},   // page for the new entry without growing
  };
  // Each case is run twice: once failing with std::bad_alloc, which must become EQDBListError, and
  // once with another exception, which must pass through unchanged.
  for (bool bad_alloc : {true, false}) {
    for (const auto& c : cases) {
      TQDBList list;
      // The fill happens before the watch exists, so fail_at counts only allocations made by the
      // Insert. Four entries fill capacity 4, so the first allocation is the new directory, the
      // second the first copied page, and the third AddPage after the grow. Sixteen entries grow
      // to pages of 8, copied into two pages. Eight entries grow nothing, so allocation 1 is
      // AddPage.
      Fill(list, c.entries);
      const auto before = Contents(list);
      const std::int32_t pages_before = list.PagesUsed();
      {
        AllocationWatch watch(c.fail_at, bad_alloc);
        try {
          list.Insert(0, P(99));
          ADD_FAILURE() << "no failure";
        } catch (const EQDBListError& e) {
          EXPECT_TRUE(bad_alloc);
          EXPECT_STREQ(e.what(), qdb_msg::kNoMemoryCompress);
        } catch (const std::runtime_error& e) {
          EXPECT_FALSE(bad_alloc);
          EXPECT_STREQ(e.what(), "device gone");
        }
      }
      EXPECT_EQ(Contents(list), before) << c.entries << "/" << c.fail_at;
      EXPECT_EQ(list.Capacity(), c.capacity_after) << c.entries << "/" << c.fail_at;
      // When the capacity stayed 4, the page count must be unchanged. After a completed grow, it
      // must match the new page size: four entries in pages of 4 use one page where they used two
      // before.
      EXPECT_EQ(list.PagesUsed(), c.capacity_after == 4
                                      ? pages_before
                                      : (list.Count() + list.PageSize() - 1) / list.PageSize());
      // The watch is gone by now, so this Insert succeeds and shows the list still works after the
      // failure.
      list.Insert(0, P(99));  // usable afterwards
      EXPECT_EQ(list.Count(), c.entries + 1);
    }
  }
}

TEST(QDBStringList, FindGivesPositionOrInsertionPoint) {
  TQDBStringList list;
  std::int32_t index = -1;
  // On an empty list the insertion point is 0.
  EXPECT_FALSE(list.Find("b", index));
  EXPECT_EQ(index, 0);
  // In sorted mode, "b" is inserted before "d", so the list holds b, d.
  list.SetSorted(true);
  list.Add("d", nullptr);
  list.Add("b", nullptr);
  const struct {
    const char* key;
    bool found;
    std::int32_t index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"d", true, 1}, {"e", false, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.Find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
}

// FindNext answers as Find does whatever the hint: on a list whose keys include runs that
// compare equal ignoring case, for present, absent and equal-comparing keys, and every hint
// from before the first entry to past the last.
TEST(QDBStringList, FindNextAnswersAsFindWhateverTheHint) {
  // Appending keeps the entries that compare equal ignoring case. They are already in ascending
  // order ignoring case, so switching to sorted mode is valid.
  TQDBStringList list;  // append mode, then sorted by hand: equal-comparing keys are kept
  for (const char* key : {"a1", "b2", "B2", "b2", "c3", "d4", "e5", "E5", "f6"}) {
    list.Add(key, nullptr);
  }
  list.SetSorted(true);
  for (const char* key : {"a0", "a1", "A1", "a2", "b2", "B2", "c3", "c4", "e5", "f6", "g7"}) {
    std::int32_t expected = -1;
    const bool found = list.Find(key, expected);
    // Hints from -1 to Count() cover positions before the first entry and past the last. For "b2",
    // "B2" and "e5" the run of equal entries means FindNext must defer to Find.
    for (std::int32_t hint = -1; hint <= list.Count(); ++hint) {
      std::int32_t index = -2;
      EXPECT_EQ(list.FindNext(key, hint, index), found) << key << " from " << hint;
      EXPECT_EQ(index, expected) << key << " from " << hint;
    }
  }
}

TEST(QDBStringList, SortedAddKeepsOrderAndRejectsEqualKeys) {
  const struct {
    bool case_sensitive;
    bool accepted;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    TQDBStringList list;
    list.SetCaseSensitive(c.case_sensitive);
    list.SetSorted(true);
    for (const char* key : {"clip0042", "clip0007", "abc", "clip0100"}) list.Add(key, nullptr);
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"abc", "clip0007", "clip0042", "clip0100"}));
    if (c.accepted) {
      // Case-sensitive comparison keeps "ABC" distinct from "abc", and each is found under its
      // exact spelling.
      list.Add("ABC", nullptr);
      EXPECT_EQ(list.Count(), 5);
      std::int32_t index = 0;
      EXPECT_TRUE(list.Find("ABC", index));
      EXPECT_EQ(list.GetKey(index), "ABC");
      EXPECT_TRUE(list.Find("abc", index));
      EXPECT_EQ(list.GetKey(index), "abc");
    } else {
      // Ignoring case, "ABC" equals "abc", so it is refused and the count stays 4.
      ExpectListError([&] { list.Add("ABC", nullptr); }, qdb_msg::kDuplicateKeys);
      EXPECT_EQ(list.Count(), 4);
    }
    // An exact duplicate is refused in both cases.
    ExpectListError([&] { list.Add("clip0042", nullptr); }, qdb_msg::kDuplicateKeys);
  }
}

TEST(QDBStringList, AppendModeAcceptsDuplicatesAndKeepsObjects) {
  TQDBStringList list;
  int first = 1, second = 2;
  EXPECT_EQ(list.Add("same", &first), 0);
  EXPECT_EQ(list.Add("same", &second), 1);
  EXPECT_EQ(list.GetObject(0), &first);
  EXPECT_EQ(list.GetObject(1), &second);
  // Delete shifts the second entry to index 0 and leaves both objects untouched.
  list.Delete(0);
  EXPECT_EQ(list.GetObject(0), &second);
}

TEST(QDBStringList, KeyEndsAtItsFirstZeroByte) {
  TQDBStringList list;
  // The embedded zero ends the stored key, so "cd" is lost.
  list.Add(std::string_view("ab\0cd", 5), nullptr);
  EXPECT_EQ(list.GetKey(0), "ab");
  const std::string longest(255, 'k');
  // A 255-byte key sets the length byte to 255, so KeyView finds the end by scanning for the zero,
  // and the key still reads back whole.
  list.Add(longest, nullptr);
  EXPECT_EQ(list.GetKey(1), longest);
}

TEST(QDBStringList, ReverseSortsAnAppendedDescendingList) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"a"}, {"c", "b", "a"}, {"d", "c", "b", "a"}};
  for (const auto& keys : cases) {
    TQDBStringList list;
    for (const auto& key : keys) list.Add(key, nullptr);
    list.Reverse();
    EXPECT_TRUE(list.Sorted());
    const std::vector<std::string> ascending(keys.rbegin(), keys.rend());
    EXPECT_EQ(Keys(list), ascending);
    // The list is now sorted, so the second Reverse changes nothing.
    list.Reverse();
    EXPECT_EQ(Keys(list), ascending);
  }
}

// Runs of keys equal ignoring case: the digits keep each run together whether case sorts
// upper or lower first, so the test holds under any case order.
TEST(QDBStringList, SwitchingToIgnoreCaseKeepsTheFirstOfEachRun) {
  TQDBStringList list;
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  std::vector<int> objects(6);
  const char* keys[] = {"1apple", "1Apple", "1APPLE", "2berry", "3cherry", "3Cherry"};
  // Added in sorted case-sensitive mode, each run of keys equal ignoring case lies at positions 0
  // to 2, 3, and 4 to 5.
  for (int i = 0; i < 6; ++i) list.Add(keys[i], &objects[i]);
  const std::vector<std::string> before = Keys(list);
  const std::vector<void*> objects_before = {list.GetObject(0), list.GetObject(3),
                                             list.GetObject(4)};

  list.SetCaseSensitive(false);
  EXPECT_FALSE(list.CaseSensitive());
  // Only the first of each run survives, with its own object, whichever spelling sorted first.
  EXPECT_EQ(Keys(list), (std::vector<std::string>{before[0], before[3], before[4]}));
  EXPECT_EQ((std::vector<void*>{list.GetObject(0), list.GetObject(1), list.GetObject(2)}),
            objects_before);

  // Switching to case-sensitive restores nothing, and switching back finds no runs left to drop.
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.Count(), 3);
  list.SetCaseSensitive(false);
  EXPECT_EQ(list.Count(), 3);
}

TEST(QDBStringList, FailedAddLeavesTheListAsItWas) {
  TQDBStringList list;
  // The four appended keys fill capacity 4, so Add must grow. Allocation 1 is the new directory,
  // because the entry record itself is allocated outside the hook.
  for (const char* key : {"c", "b", "a", "z"}) list.Add(key, nullptr);
  AllocationWatch watch(1);
  ExpectListError([&] { list.Add("e", nullptr); }, qdb_msg::kNoMemoryCompress);
  EXPECT_EQ(Keys(list), (std::vector<std::string>{"c", "b", "a", "z"}));
}

TEST(IndexList, OwnsItsEntries) {
  TIndexList list;
  list.SetSorted(true);
  for (int i = 0; i < 40; ++i) {
    auto entry = std::make_unique<TIndex>();
    entry->FOffset = i;
    list.Add("Clip" + std::to_string(1000 + i) + "x", std::move(entry));
  }
  // Add refuses the duplicate. The TIndex passed in is still freed, because Add releases it only
  // after success.
  EXPECT_THROW(list.Add("Clip1005x", std::make_unique<TIndex>()), EQDBListError);

  std::int32_t index = 0;
  // The lookup ignores case, so "clip1007X" finds "Clip1007x".
  ASSERT_TRUE(list.Find("clip1007X", index));
  EXPECT_EQ(list.GetObject(index)->FOffset, 7);
  std::unique_ptr<TIndex> taken(list.GetObject(index));  // Delete leaves the entry to us
  list.Delete(index);
  EXPECT_FALSE(list.Find("Clip1007x", index));

  list.SetCaseSensitive(true);
  list.Add("Clip1010X", std::make_unique<TIndex>());  // next to Clip1010x in any case order
  list.SetCaseSensitive(false);                       // drops one of the two, and frees its TIndex
  // 40 entries, minus the deleted one, plus "Clip1010X", make 40. Switching back to ignoring case
  // drops one of the two Clip1010 keys, leaving 39.
  EXPECT_EQ(list.Count(), 39);

  list.EmptyAndClear();
  EXPECT_EQ(list.Count(), 0);
  // The destructor's EmptyAndClear must free this entry's TIndex.
  list.Add("left for the destructor", std::make_unique<TIndex>());
}
