// The item cache: private copies of recently read items, looked up by exact key (always
// case-sensitive, so keys differing only in case are separate items).
//
// TCacheList is bounded by a byte limit (CacheSize, 65,536 after construction): the sum of the
// cached items' sizes never exceeds it after a Store, an item as large as the limit or larger is
// never cached, and room is made by dropping the least recently used entries first (each Store
// and Fetch hands out a new, larger use stamp; the entries are also chained in that order, so
// finding the oldest costs no scan). Store never fails its caller; an item that
// cannot be copied or added is simply not cached. The list owns its TCache entries and their
// copies; Empty, Remove, DropOldest and the destructor free them.
//
// Counters: Requests counts hits plus items stored, Hits counts hits, Evictions counts entries
// dropped to make room. Empty and SetCacheSize clear entries, counters and the stamp;
// ResetCounters clears the counters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory_stream.h"
#include "qdb/support/key_list.h"

class TCache {
 public:
  // Copies source's whole content, whatever its position; leaves source and copy at position 0.
  TCache(TMemoryStream& source, std::int32_t stamp);

  std::int32_t FStamp;  // smaller means less recently used
  TMemoryStream FData;  // the item's bytes, kept at position 0 between uses

 private:
  friend class TCacheList;
  // The cache's entries in stamp order (every new stamp is the largest), so the least
  // recently used one is found without a scan; the key finds its place in the list.
  std::string FKey;
  TCache* FOlder = nullptr;
  TCache* FNewer = nullptr;
};

class TCacheList : public TQDBStringList {
 public:
  static constexpr std::int32_t kDefaultCacheSize = 65536;

  TCacheList();
  ~TCacheList() override;

  TCache* GetObject(std::int32_t index) const {
    return static_cast<TCache*>(TQDBStringList::GetObject(index));
  }

  // Writes the cached item at index into target at target's position and counts a hit.
  // A target that cannot grow raises std::bad_alloc and nothing is counted.
  void Fetch(TMemoryStream& target, std::int32_t index);
  // Caches a copy of source's content under key when it is smaller than the limit, dropping the
  // least recently used entries until it fits. A key already cached keeps its copy.
  void Store(TMemoryStream& source, std::string_view key) noexcept;
  // Drops the copy cached under key, if any; counters stay.
  void Remove(std::string_view key);
  // Drops the least recently used entry (the first of the smallest stamp) and counts an
  // eviction; nothing on an empty cache.
  void DropOldest();
  // Drops every entry, last first, and clears the counters and the stamp.
  void Empty();
  // Hits * 100 / Requests rounded to the nearest integer, halves to even; 0 without requests.
  std::int32_t HitPercent() const;
  void ResetCounters();
  // Empties the cache (also when limit is unchanged) and sets the byte limit. A limit of 0 or
  // below caches nothing.
  void SetCacheSize(std::int32_t limit);

  std::int32_t CacheSize() const { return FCacheSize; }
  std::int32_t Requests() const { return FRequests; }
  std::int32_t Hits() const { return FHits; }
  std::int32_t Evictions() const { return FEvictions; }
  std::int32_t BytesUsed() const { return FBytesUsed; }
  std::int32_t LastStamp() const { return FLastStamp; }

 private:
  // Entries come and go only through the cache's own operations, which keep the byte count
  // and free the TCache objects.
  using TQDBStringList::Add;
  using TQDBStringList::Clear;
  using TQDBStringList::Delete;
  using TQDBStringList::SetCaseSensitive;
  using TQDBStringList::SetSorted;

  void DropEntry(std::int32_t index);
  // The use order: Link appends an entry as the most recently used, Unlink takes it out.
  void Link(TCache* entry);
  void Unlink(TCache* entry);

  TCache* FOldest = nullptr;
  TCache* FNewest = nullptr;

  std::int32_t FRequests = 0;
  std::int32_t FBytesUsed = 0;
  std::int32_t FEvictions = 0;
  std::int32_t FCacheSize = kDefaultCacheSize;
  std::int32_t FLastStamp = 0;
  std::int32_t FHits = 0;
};
