// Sorted key lists: the in-memory key index of a store.
//
// TQDBList is a growable array of untyped pointers kept in pages of 2^k slots under a page
// directory of 2^k page pointers (1 <= k <= 13, capacity 4^k). Growth raises k (the capacity
// is multiplied by four), so the directory and every page are sizeof(void*) * 2^k bytes and no
// block grows with the number of keys. The capacity never exceeds 67,108,864 entries. A page
// exists only while it holds an entry. After a failed call the list holds the same entries in
// the same order; only a capacity already grown by Insert stays grown.
//
// TQDBStringList holds keys, each with one attached object, and searches them by binary search
// with platform::CompareKeys (stored key first), ignoring case unless switched to case-sensitive.
// In append mode (the default) Add appends without comparing; in sorted mode it inserts at the
// key's place and refuses a key equal to one already held. Reverse turns a list appended in
// descending order into a sorted one without comparing keys. Each entry is one record plus one
// zero-terminated key copy (allocated together), so a key ends at its first zero byte. Keys are at
// most 255 bytes.
//
// Ownership of attached objects: TQDBStringList never frees them (Delete, Clear and the run
// removal of SetCaseSensitive leave them to the caller). TIndexList owns its TIndex objects:
// EmptyAndClear and its destructor free them, and so does the run removal of SetCaseSensitive
// for the entries it drops. TIndexList::Delete and Clear still leave the objects alone: a
// caller deleting one entry frees its TIndex itself.
//
// Failures raise EQDBListError with "The list index is out of bounds", "Insufficient memory to
// compress or expand" or "Duplicate keys are not allowed"; lack of memory for an entry record
// or key copy surfaces as std::bad_alloc. No index is validated: callers pass
// 0 <= index < Count() (0 <= index <= Count() for Insert).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qdb/index_entry.h"

// A key: at most 255 single-byte characters, none of them zero.
using TKey = std::string;

class TQDBList {
 public:
  static constexpr std::int32_t kMaxCapacity = 67108864;  // 4^13

  TQDBList();
  ~TQDBList();
  TQDBList(const TQDBList&) = delete;
  TQDBList& operator=(const TQDBList&) = delete;

  // Inserts item before the entry at index, growing the capacity when the list is full.
  void Insert(std::int32_t index, void* item);
  void Delete(std::int32_t index);
  void* Get(std::int32_t index) const { return FPages[index >> FPageShift][index & FPageMask]; }
  void Put(std::int32_t index, void* item) {
    FPages[index >> FPageShift][index & FPageMask] = item;
  }
  void Exchange(std::int32_t i, std::int32_t j);
  // Drops every entry and returns to the smallest geometry (capacity 4).
  void Clear();
  // Multiplies the capacity by four.
  void Grow();
  // Re-pages the list for at least requested + 1 entries (the capacity is the smallest power of
  // four above requested). Refuses a capacity above kMaxCapacity or below Count().
  void SetCapacity(std::int32_t requested);

  std::int32_t Count() const { return FCount; }
  std::int32_t Capacity() const { return FCapacity; }
  std::int32_t PageShift() const { return FPageShift; }
  std::int32_t PageSize() const { return FPageSize; }
  std::int32_t PagesUsed() const { return FPagesUsed; }
  std::int32_t PageBytes() const { return FPageBytes; }
  std::int32_t DirBytes() const { return FDirBytes; }

 private:
  using TPage = void**;

  void SetPageShift(std::int32_t k);
  void AddPage();
  static std::int32_t ShiftForCapacity(std::int32_t n);
  [[noreturn]] static void Error(const char* message, std::int64_t value);

  std::int32_t FCapacity = 0;
  std::int32_t FCount = 0;
  TPage* FPages = nullptr;
  std::int32_t FPageMask = 0;
  std::int32_t FPageSize = 0;
  std::int32_t FPageBytes = 0;
  std::int32_t FDirBytes = 0;
  std::int32_t FPageShift = 0;
  std::int32_t FPagesUsed = 0;
};

// Test seam: called with the size in bytes before every directory or page allocation of a
// TQDBList. It may throw; std::bad_alloc acts as memory running out. An empty function
// removes the hook.
using TListAllocationHook = std::function<void(std::size_t bytes)>;
void SetListAllocationHook(TListAllocationHook hook);

class TQDBStringList {
 public:
  TQDBStringList() = default;
  virtual ~TQDBStringList();
  TQDBStringList(const TQDBStringList&) = delete;
  TQDBStringList& operator=(const TQDBStringList&) = delete;

  // Adds key with object and returns the entry's index: at the end in append mode, at the
  // key's sorted place in sorted mode (a key equal to a held one raises "Duplicate keys are
  // not allowed" and adds nothing).
  std::int32_t Add(std::string_view key, void* object);
  // Binary search. Returns whether key is held; index is the key's position when found and
  // its insertion point (0 .. Count()) otherwise.
  bool Find(std::string_view key, std::int32_t& index) const;
  // The same result as Find (found flag and index) on a sorted list, in a few comparisons when
  // the key's place is just after `hint`: a walk in key order that looks up each next key.
  // Falls back to Find whenever the neighbourhood of the hint does not settle the answer
  // (the key lies elsewhere, or several entries compare equal to it).
  bool FindNext(std::string_view key, std::int32_t hint, std::int32_t& index) const;
  // Removes the entry at index; its object is left alone.
  void Delete(std::int32_t index);
  // Removes every entry; the objects are left alone.
  void Clear();
  std::int32_t Count() const { return FList.Count(); }
  TKey GetKey(std::int32_t index) const { return TKey(KeyView(index)); }
  // The stored key without a copy; valid until the entry is deleted.
  std::string_view KeyView(std::int32_t index) const {
    const char* key = Item(index)->FKey;
    // The length byte before the key saves a scan for its zero; 255 means "255 or more".
    const auto length = static_cast<unsigned char>(key[-1]);
    return std::string_view(key, length < 255 ? length : std::char_traits<char>::length(key));
  }
  void* GetObject(std::int32_t index) const { return Item(index)->FObject; }
  // Append mode: reverses the entry order and switches to sorted mode. Sorted mode: nothing.
  void Reverse();
  // Puts the entries in ascending order under the current comparison (entries that compare
  // equal keep their relative order) and switches to sorted mode. Used when a file's stored
  // order disagrees with ours.
  void SortStable();
  void SetCapacity(std::int32_t requested) { FList.SetCapacity(requested); }
  // Switching a non-empty list to ignoring case keeps only the first entry of each run of
  // adjacent keys that are equal ignoring case; switching to case-sensitive moves nothing.
  void SetCaseSensitive(bool value);
  // Changes the mode only; entries are not reordered or checked.
  void SetSorted(bool value) { FSorted = value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  bool Sorted() const { return FSorted; }
  const TQDBList& List() const { return FList; }

 protected:
  // Called with the object of each entry that SetCaseSensitive drops, after the entry is gone.
  virtual void DroppedObject(void* /*object*/) {}

 private:
  // The record and its key copy are one block: the record, one byte holding the key's length
  // (up to its first zero; 255 for 255 or more), the key's characters and a zero. One
  // allocation per key instead of two keeps a large index smaller and quicker to load.
  struct TQDBStringItem {
    char* FKey;  // zero-terminated copy of the key, in the same block
    void* FObject;
  };

  TQDBStringItem* Item(std::int32_t index) const {
    return static_cast<TQDBStringItem*>(FList.Get(index));
  }
  static void FreeItem(TQDBStringItem* item) noexcept;

  bool FCaseSensitive = false;
  TQDBList FList;
  bool FSorted = false;
};

class TIndexList : public TQDBStringList {
 public:
  TIndexList() = default;
  ~TIndexList() override;

  // Adds key with entry; the list owns the entry from then on. If Add fails the entry is freed.
  std::int32_t Add(std::string_view key, std::unique_ptr<TIndex> entry);
  TIndex* GetObject(std::int32_t index) const {
    return static_cast<TIndex*>(TQDBStringList::GetObject(index));
  }
  // Frees every TIndex and removes every entry, last first.
  void EmptyAndClear();

 protected:
  void DroppedObject(void* object) override;
};
