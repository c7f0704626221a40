#include "qdb/support/item_cache.h"

#include <cmath>
#include <memory>

TCache::TCache(TMemoryStream& source, std::int32_t stamp) : FStamp(stamp) {
  FData.Write(source.Data(), source.Size());
  FData.SetPosition(0);
  source.SetPosition(0);
}

TCacheList::TCacheList() {
  SetCaseSensitive(true);
  SetSorted(true);
}

TCacheList::~TCacheList() { Empty(); }

void TCacheList::Fetch(TMemoryStream& target, std::int32_t index) {
  TCache* entry = GetObject(index);
  target.Write(entry->FData.Data(), entry->FData.Size());
  entry->FData.SetPosition(0);
  entry->FStamp = ++FLastStamp;
  Unlink(entry);
  Link(entry);
  ++FHits;
  ++FRequests;
}

void TCacheList::Store(TMemoryStream& source, std::string_view key) noexcept {
  const std::int64_t size = source.Size();
  if (size >= FCacheSize) return;
  while (FBytesUsed + size > FCacheSize && Count() > 0) DropOldest();
  ++FLastStamp;
  std::unique_ptr<TCache> entry;
  try {
    entry = std::make_unique<TCache>(source, FLastStamp);
    entry->FKey = key;
    Add(key, entry.get());
  } catch (...) {
    return;  // not cached; the read that produced the item is unaffected
  }
  Link(entry.get());
  FBytesUsed += static_cast<std::int32_t>(entry.release()->FData.Size());
  ++FRequests;
}

void TCacheList::DropEntry(std::int32_t index) {
  std::unique_ptr<TCache> entry(GetObject(index));
  FBytesUsed -= static_cast<std::int32_t>(entry->FData.Size());
  Unlink(entry.get());
  Delete(index);
}

void TCacheList::Link(TCache* entry) {
  entry->FOlder = FNewest;
  entry->FNewer = nullptr;
  (FNewest != nullptr ? FNewest->FNewer : FOldest) = entry;
  FNewest = entry;
}

void TCacheList::Unlink(TCache* entry) {
  (entry->FOlder != nullptr ? entry->FOlder->FNewer : FOldest) = entry->FNewer;
  (entry->FNewer != nullptr ? entry->FNewer->FOlder : FNewest) = entry->FOlder;
  entry->FOlder = entry->FNewer = nullptr;
}

void TCacheList::Remove(std::string_view key) {
  std::int32_t index = 0;
  if (Find(key, index)) DropEntry(index);
}

void TCacheList::DropOldest() {
  if (Count() == 0) return;
  // Stamps all differ and the chain is in stamp order, so its head is the entry with the
  // smallest stamp, the one a scan of every entry would pick.
  std::int32_t oldest = 0;
  if (!Find(FOldest->FKey, oldest)) {
    // Cannot happen while every key is held once; scan rather than loop in Store.
    for (std::int32_t i = 1; i < Count(); ++i) {
      if (GetObject(i)->FStamp < GetObject(oldest)->FStamp) oldest = i;
    }
  }
  DropEntry(oldest);
  ++FEvictions;
}

void TCacheList::Empty() {
  while (Count() > 0) DropEntry(Count() - 1);
  FBytesUsed = 0;
  FHits = 0;
  FRequests = 0;
  FEvictions = 0;
  FLastStamp = 0;
}

std::int32_t TCacheList::HitPercent() const {
  if (FRequests == 0) return 0;
  // nearbyint rounds in the default mode, to nearest with halves to even.
  return static_cast<std::int32_t>(std::nearbyint(FHits * 100.0 / FRequests));
}

void TCacheList::ResetCounters() {
  FHits = 0;
  FRequests = 0;
  FEvictions = 0;
}

void TCacheList::SetCacheSize(std::int32_t limit) {
  Empty();
  FCacheSize = limit;
}
