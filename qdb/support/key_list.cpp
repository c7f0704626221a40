/*
 * Implements a paged pointer array and two key lists built on it. TQDBList keeps its entries in
 * pages of 2^k pointer slots under a directory of 2^k page pointers, giving a capacity of 4^k.
 * Every directory and page block passes through AllocateBlock, which first calls the hook set by
 * SetListAllocationHook. Insert and Delete shift entries across page borders, adding a page when
 * the last one fills and freeing it when it empties. SetCapacity re-pages everything into a new
 * geometry and replaces the old blocks only after every copy has succeeded. TQDBStringList
 * allocates one block per entry for the record and its key copy, and TIndexList owns the TIndex
 * objects attached to its keys.
 */
#include "qdb/support/key_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/collation.h"
#include "qdb/errors.h"

namespace {

// Largest capacity SetCapacity accepts; with capacities being powers of four, 4^13 passes and
// 4^14 does not.
constexpr std::int64_t kCapacityLimit = 268402689;

// The hook is a function-local static, so it exists before the first list is built and is shared
// by every TQDBList.
TListAllocationHook& Hook() {
  static TListAllocationHook hook;
  return hook;
}

void* AllocateBlock(std::size_t bytes) {
  // The hook runs before any memory is taken, so a throwing hook fails the allocation with nothing
  // to free. An empty function is skipped.
  if (const TListAllocationHook& hook = Hook()) hook(bytes);
  return ::operator new(bytes);
}

void FreeBlock(void* block) noexcept { ::operator delete(block); }

}  // namespace

void SetListAllocationHook(TListAllocationHook hook) { Hook() = std::move(hook); }

// Starts at k = 1: a directory of two page pointers, capacity 4 and no pages. The first Insert
// adds the first page.
TQDBList::TQDBList() {
  SetPageShift(1);
  FPages = static_cast<TPage*>(AllocateBlock(static_cast<std::size_t>(FDirBytes)));
  FCapacity = 4;
}

// Frees the FPagesUsed pages that exist, then the directory. The pointers stored in the entries
// are never followed.
TQDBList::~TQDBList() {
  while (FPagesUsed > 0) FreeBlock(FPages[--FPagesUsed]);
  FreeBlock(FPages);
}

void TQDBList::Error(const char* message, std::int64_t /*value*/) {
  // The messages carry no placeholder, so the value never shows.
  throw EQDBListError(message);
}

// Returns the smallest k >= 1 with 4^k > n. For n = 4, k = 1 gives 4 <= 4 and k = 2 gives 16 > 4,
// so the result is 2. Any n below 4, negative n included, gives 1. The 64-bit shift keeps the loop
// exact up to INT32_MAX, where it stops at k = 16.
std::int32_t TQDBList::ShiftForCapacity(std::int32_t n) {
  std::int32_t k = 1;
  while ((std::int64_t{1} << (2 * k)) <= n) ++k;
  return k;
}

// A page and the directory have the same size: 2^k slots or 2^k page pointers. index >> k picks
// the page and index & FPageMask picks the slot.
void TQDBList::SetPageShift(std::int32_t k) {
  FPageShift = k;
  FPageSize = 1 << k;
  FPageBytes = static_cast<std::int32_t>(sizeof(void*)) << k;
  FPageMask = FPageSize - 1;
  FDirBytes = static_cast<std::int32_t>(sizeof(void*)) << k;
}

void TQDBList::AddPage() {
  try {
    // FPagesUsed is raised only after the allocation succeeds, so a failure leaves the page count
    // unchanged. Lack of memory becomes EQDBListError; any other exception from the hook passes
    // on.
    FPages[FPagesUsed] = static_cast<TPage>(AllocateBlock(static_cast<std::size_t>(FPageBytes)));
  } catch (const std::bad_alloc&) {
    Error(qdb_msg::kNoMemoryCompress, 0);
  }
  ++FPagesUsed;
}

void TQDBList::SetCapacity(std::int32_t requested) {
  const std::int32_t k = ShiftForCapacity(requested);
  const std::int64_t capacity = std::int64_t{1} << (2 * k);
  // The check uses the rounded capacity. With 20 entries, a request of 10 rounds to 16, which is
  // below the count, so it is refused before anything is allocated.
  if (capacity < FCount || capacity > kCapacityLimit) Error(qdb_msg::kListOutOfBounds, capacity);
  // An unchanged capacity keeps the current blocks, so Clear on a list already at capacity 4
  // allocates nothing.
  if (capacity == FCapacity) return;

  const std::int32_t page_size = 1 << k;
  const std::size_t block_bytes = sizeof(void*) << k;
  TPage* directory = nullptr;
  try {
    directory = static_cast<TPage*>(AllocateBlock(block_bytes));
  } catch (const std::bad_alloc&) {
    Error(qdb_msg::kNoMemoryCompress, 0);
  }

  // Fill the new pages from the old ones. Growth packs several old pages into each new page;
  // the copy works by entry ranges, so a smaller geometry for the entries held works as well.
  const std::int32_t pages_used = FCount == 0 ? 0 : ((FCount - 1) >> k) + 1;
  // made counts the new pages allocated so far, so discard_new frees exactly those pages and the
  // new directory.
  std::int32_t made = 0;
  const auto discard_new = [&] {
    while (made > 0) FreeBlock(directory[--made]);
    FreeBlock(directory);
  };
  try {
    for (; made < pages_used; ++made) {
      directory[made] = static_cast<TPage>(AllocateBlock(block_bytes));
      // source is the entry index of the first slot of this new page. Entries are read with
      // FPageShift and FPageMask, which still describe the old geometry here.
      std::int32_t source = made * page_size;
      std::int32_t remaining = std::min(page_size, FCount - source);
      void** target = directory[made];
      while (remaining > 0) {
        const std::int32_t offset = source & FPageMask;
        // A chunk never crosses an old page border. Example: growing from k = 1 to k = 2 with 5
        // entries, new page 0 takes old pages 0 and 1 in two chunks of 2, and new page 1 takes
        // entry 4 alone.
        const std::int32_t chunk = std::min(remaining, FPageSize - offset);
        std::memcpy(target, FPages[source >> FPageShift] + offset, sizeof(void*) * chunk);
        target += chunk;
        source += chunk;
        remaining -= chunk;
      }
    }
  } catch (const std::bad_alloc&) {
    // The old blocks are still intact at this point, so discarding the new ones leaves the list
    // exactly as it was.
    discard_new();
    Error(qdb_msg::kNoMemoryCompress, 0);
  } catch (...) {
    discard_new();
    throw;
  }

  while (FPagesUsed > 0) FreeBlock(FPages[--FPagesUsed]);
  FreeBlock(FPages);
  FPages = directory;
  FPagesUsed = pages_used;
  SetPageShift(k);
  FCapacity = static_cast<std::int32_t>(capacity);
}

// FCapacity + 1 rounds up to the next power of four: 4 becomes 16, and 16 becomes 64.
void TQDBList::Grow() { SetCapacity(FCapacity + 1); }

void TQDBList::Insert(std::int32_t index, void* item) {
  // A grow may change the page size, so the full-page test below uses the new mask. A failed grow
  // or AddPage leaves FCount and the entries untouched.
  if (FCount == FCapacity) Grow();
  // The result is zero when the last page is full or no page exists, so the slot at FCount needs a
  // new page.
  if ((FCount & FPageMask) == 0) AddPage();

  // Only live slots move: the last page holds FCount & FPageMask entries before the insert,
  // every earlier page is full and hands its last entry on to the next page.
  const std::int32_t first = index >> FPageShift;
  const std::int32_t last = FCount >> FPageShift;
  // Goes from the last page down, so each page's last entry is copied onward before that page
  // shifts over it. Example with pages of 4 and 12 entries, inserting at 0: page 3 takes page 2's
  // last entry, then pages 2 and 1 each shift three entries and take their predecessor's last one.
  for (std::int32_t q = last; q > first; --q) {
    const std::int32_t moving = q == last ? (FCount & FPageMask) : FPageSize - 1;
    std::memmove(FPages[q] + 1, FPages[q], sizeof(void*) * moving);
    FPages[q][0] = FPages[q - 1][FPageSize - 1];
  }
  const std::int32_t slot = index & FPageMask;
  // On the first page, the entry that fell off the end has already been copied onward, so only up
  // to slot 3 - slot moves, unless this page is also the last. An append at index == Count() moves
  // nothing.
  const std::int32_t end = first == last ? (FCount & FPageMask) : FPageSize - 1;
  std::memmove(FPages[first] + slot + 1, FPages[first] + slot, sizeof(void*) * (end - slot));
  FPages[first][slot] = item;
  ++FCount;
}

void TQDBList::Delete(std::int32_t index) {
  const std::int32_t first = index >> FPageShift;
  const std::int32_t last = FPagesUsed - 1;
  // Number of entries in the last page before the delete, between 1 and the page size. For 13
  // entries in pages of 4, this is 1.
  const std::int32_t live_in_last = ((FCount - 1) & FPageMask) + 1;
  const std::int32_t slot = index & FPageMask;
  const std::int32_t end = first == last ? live_in_last : FPageSize;
  std::memmove(FPages[first] + slot, FPages[first] + slot + 1, sizeof(void*) * (end - slot - 1));
  // Each later page hands its first entry to the previous page's last slot and then closes up. The
  // last page moves only live_in_last - 1 entries.
  for (std::int32_t q = first; q < last; ++q) {
    FPages[q][FPageSize - 1] = FPages[q + 1][0];
    const std::int32_t moving = q + 1 == last ? live_in_last - 1 : FPageSize - 1;
    std::memmove(FPages[q + 1], FPages[q + 1] + 1, sizeof(void*) * moving);
  }
  --FCount;
  // The last page is freed once it holds no entry. With pages of 4, going from 13 to 12 entries
  // gives 11 >> 2 = 2, which is below 3, so page 3 goes. The capacity stays as it is.
  if (FCount == 0 || ((FCount - 1) >> FPageShift) < FPagesUsed - 1) {
    FreeBlock(FPages[--FPagesUsed]);
  }
}

void TQDBList::Exchange(std::int32_t i, std::int32_t j) {
  std::swap(FPages[i >> FPageShift][i & FPageMask], FPages[j >> FPageShift][j & FPageMask]);
}

void TQDBList::Clear() {
  while (FPagesUsed > 0) FreeBlock(FPages[--FPagesUsed]);
  FCount = 0;
  try {
    SetCapacity(0);
  } catch (const EQDBListError&) {
    // No memory for the small directory: the empty list keeps its larger geometry, which
    // is just as usable.
  }
}

TQDBStringList::~TQDBStringList() {
  // The pages go with FList; only the entries need freeing here.
  for (std::int32_t i = Count() - 1; i >= 0; --i) FreeItem(Item(i));
}

void TQDBStringList::FreeItem(TQDBStringItem* item) noexcept { ::operator delete(item); }

std::int32_t TQDBStringList::Add(std::string_view key, void* object) {
  std::int32_t index = Count();
  // In sorted mode, Find replaces the append position with the insertion point. The duplicate
  // check runs before any memory is taken.
  if (FSorted && Find(key, index)) throw EQDBListError(qdb_msg::kDuplicateKeys);
  // The record, the length byte, the key and its zero in one block (see TQDBStringItem).
  void* const block = ::operator new(sizeof(TQDBStringItem) + 1 + key.size() + 1);
  // copy points past the record and the length byte, so copy[-1] is the byte that KeyView reads.
  char* const copy = static_cast<char*>(block) + sizeof(TQDBStringItem) + 1;
  std::memcpy(copy, key.data(), key.size());
  copy[key.size()] = '\0';
  // The length comes from strlen, not key.size(), so a key is kept only up to its first zero byte:
  // "ab\0cd" is stored with length 2.
  copy[-1] = static_cast<char>(std::min<std::size_t>(std::strlen(copy), 255));
  auto* const item = new (block) TQDBStringItem{copy, object};
  // If Insert throws, the block is freed and nothing was added, so the list is as it was.
  try {
    FList.Insert(index, item);
  } catch (...) {
    FreeItem(item);
    throw;
  }
  return index;
}

bool TQDBStringList::Find(std::string_view key, std::int32_t& index) const {
  std::int32_t lo = 0;
  std::int32_t hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    // A hit ends the loop at once, because lo = mid is above hi = mid - 1. In a run of equal keys,
    // the index is therefore whichever probe hit first. Without a hit, lo ends on the first entry
    // above the key: for keys b, d and key c, it ends at 1.
    const std::int32_t mid = (lo + hi) / 2;
    const int c = platform::CompareKeys(KeyView(mid), key, FCaseSensitive);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

bool TQDBStringList::FindNext(std::string_view key, std::int32_t hint, std::int32_t& index) const {
  // On a sorted list, Find answers "not found" with the first position whose key compares
  // above the key, and "found" with the one entry that compares equal when there is just one.
  // Both are decided here by the entries around position hint + 1.
  const std::int32_t next = hint + 1;
  const std::int32_t count = Count();
  auto compare = [&](std::int32_t i) {
    return platform::CompareKeys(KeyView(i), key, FCaseSensitive);
  };
  // The entry at hint must compare below the key, and the position past the end counts as above
  // it. Example: keys a1, b2, c3, key b2, hint 0. a1 is below, b2 is equal and c3 is above, so the
  // key is found at 1.
  if (hint >= 0 && next <= count && compare(hint) < 0) {
    const int c = next < count ? compare(next) : 1;
    if (c > 0) {
      index = next;
      return false;
    }
    // Equality at next is not enough. If the entry after next is also equal, Find could stop on
    // either, so that case goes to Find.
    if (c == 0 && (next + 1 == count || compare(next + 1) > 0)) {
      index = next;
      return true;
    }
  }
  return Find(key, index);
}

void TQDBStringList::Delete(std::int32_t index) {
  // The record is read and freed before FList.Delete closes the gap that held it.
  FreeItem(Item(index));
  FList.Delete(index);
}

void TQDBStringList::Clear() {
  for (std::int32_t i = 0; i < Count(); ++i) {
    FreeItem(Item(i));
    FList.Put(i, nullptr);
  }
  FList.Clear();
}

void TQDBStringList::Reverse() {
  if (FSorted) return;
  // Swaps pairs from both ends, and an odd middle entry stays in place. Empty and one-entry lists
  // only change mode.
  for (std::int32_t lo = 0, hi = Count() - 1; lo < hi; ++lo, --hi) FList.Exchange(lo, hi);
  FSorted = true;
}

void TQDBStringList::SortStable() {
  // Sorts a copy of the record pointers and writes them back by index, so the key blocks never
  // move.
  std::vector<TQDBStringItem*> items(static_cast<std::size_t>(Count()));
  for (std::int32_t i = 0; i < Count(); ++i) items[static_cast<std::size_t>(i)] = Item(i);
  const bool cs = FCaseSensitive;
  std::stable_sort(items.begin(), items.end(),
                   [cs](const TQDBStringItem* a, const TQDBStringItem* b) {
                     return platform::CompareKeys(a->FKey, b->FKey, cs) < 0;
                   });
  for (std::int32_t i = 0; i < Count(); ++i) FList.Put(i, items[static_cast<std::size_t>(i)]);
  FSorted = true;
}

void TQDBStringList::SetCaseSensitive(bool value) {
  // An empty list has nothing to reconcile, so only the flag changes.
  if (Count() == 0) {
    FCaseSensitive = value;
    return;
  }
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  if (value) return;
  // Goes from the end, so a deletion only shifts entries that have already been checked. In a run
  // of three equal keys, i = 2 goes first, then i = 1, leaving the entry at index 0.
  for (std::int32_t i = Count() - 1; i >= 1; --i) {
    if (platform::CompareKeys(KeyView(i - 1), KeyView(i), false) == 0) {
      // The object is read before Delete frees the record. DroppedObject gets it only after the
      // entry is gone.
      void* object = GetObject(i);
      Delete(i);
      DroppedObject(object);
    }
  }
}

// Frees the TIndex objects while this class's DroppedObject and typed GetObject are still in
// force. The base destructor then finds no records left.
TIndexList::~TIndexList() { EmptyAndClear(); }

std::int32_t TIndexList::Add(std::string_view key, std::unique_ptr<TIndex> entry) {
  const std::int32_t index = TQDBStringList::Add(key, entry.get());
  // release happens only after the base Add has returned. On a duplicate or a memory failure, the
  // unique_ptr still frees the entry.
  entry.release();
  return index;
}

void TIndexList::EmptyAndClear() {
  // Each object is deleted before its entry is removed. Removing the last index moves no other
  // entry.
  while (Count() > 0) {
    delete GetObject(Count() - 1);
    Delete(Count() - 1);
  }
}

// SetCaseSensitive calls this for each dropped entry, so the dropped TIndex objects are freed here
// rather than left to the caller.
void TIndexList::DroppedObject(void* object) { delete static_cast<TIndex*>(object); }
