/*
 * Tests TCacheList with deterministic items stored and fetched through small helpers. It covers
 * which sizes a limit admits, private copies and stream positions, least-recently-used eviction,
 * case-sensitive keys, and keeping the first copy of a repeated key. It also checks the hit
 * percentage's rounding and what Remove, ResetCounters, SetCacheSize, DropOldest and Empty do to
 * entries, counters and the stamp.
 */
#include "qdb/support/item_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A stream of size bytes whose content depends on seed, left positioned at its end.
TMemoryStream Item(std::int64_t size, char seed = 'a') {
  TMemoryStream stream;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i % 7);
  // The stream stays at its end, so every Store checks that the whole content is copied whatever
  // the position.
  stream.Write(bytes.data(), size);
  return stream;
}

void StoreItem(TCacheList& cache, const std::string& key, std::int64_t size, char seed = 'a') {
  TMemoryStream stream = Item(size, seed);
  cache.Store(stream, key);
}

bool Cached(const TCacheList& cache, const std::string& key) {
  std::int32_t index = 0;
  return cache.Find(key, index);
}

std::string FetchItem(TCacheList& cache, const std::string& key) {
  std::int32_t index = 0;
  // An absent key gives "<missing>" and counts nothing; a found one goes through Fetch and counts
  // a hit.
  if (!cache.Find(key, index)) return "<missing>";
  TMemoryStream target;
  cache.Fetch(target, index);
  return target.ToString();
}

}  // namespace

TEST(ItemCache, StartsEmptyWithTheDefaultLimit) {
  TCacheList cache;
  EXPECT_EQ(cache.CacheSize(), 65536);
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_TRUE(cache.CaseSensitive());
  EXPECT_TRUE(cache.Sorted());
  EXPECT_EQ(cache.HitPercent(), 0);
}

TEST(ItemCache, CachesOnlyItemsBelowTheLimit) {
  const struct {
    // An item as large as the limit is refused. A limit of 0 or below refuses even an empty item,
    // since 0 >= 0 and 0 >= -5.
    std::int32_t limit;
    std::int64_t size;
    bool cached;
  } cases[] = {
      {65536, 65536, false}, {65536, 65535, true}, {65536, 0, true}, {1, 0, true},
      {0, 0, false},         {0, 1, false},        {-5, 0, false},
  };
  for (const auto& c : cases) {
    TCacheList cache;
    cache.SetCacheSize(c.limit);
    StoreItem(cache, "k", c.size);
    EXPECT_EQ(Cached(cache, "k"), c.cached) << c.limit << "/" << c.size;
    EXPECT_EQ(cache.BytesUsed(), c.cached ? c.size : 0) << c.limit << "/" << c.size;
    EXPECT_EQ(cache.Requests(), c.cached ? 1 : 0) << c.limit << "/" << c.size;
    EXPECT_EQ(cache.HitPercent(), 0);
  }
}

TEST(ItemCache, StoreKeepsAPrivateCopyAndRewindsBothStreams) {
  TCacheList cache;
  TMemoryStream source = Item(10, 'p');
  const std::string original = source.ToString();
  source.SetPosition(4);
  cache.Store(source, "Clip0001");
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(cache.GetObject(0)->FData.Position(), 0);
  // This overwrites the source's first four bytes after the Store; the cached copy must not
  // change.
  source.Write("XXXX", 4);  // later changes to the caller's stream stay out of the cache

  TMemoryStream target;
  target.Write("head", 4);
  cache.Fetch(target, 0);  // appends at the target's position
  EXPECT_EQ(target.ToString(), "head" + original);
  EXPECT_EQ(cache.GetObject(0)->FData.Position(), 0);
  EXPECT_EQ(FetchItem(cache, "Clip0001"), original);
}

TEST(ItemCache, EvictsLeastRecentlyUsedFirst) {
  TCacheList cache;
  StoreItem(cache, "A", 20000);
  StoreItem(cache, "B", 20000);
  StoreItem(cache, "C", 20000);
  FetchItem(cache, "A");
  // Fetching A gave it the newest stamp, so B is oldest. D would bring 80,000 bytes over the
  // limit, so only B is dropped.
  StoreItem(cache, "D", 20000);
  EXPECT_FALSE(Cached(cache, "B"));
  EXPECT_TRUE(Cached(cache, "A") && Cached(cache, "C") && Cached(cache, "D"));
  EXPECT_EQ(cache.Evictions(), 1);
  EXPECT_EQ(cache.BytesUsed(), 60000);

  StoreItem(cache, "E", 65535);  // drops C, A and D in that order until it fits
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_TRUE(Cached(cache, "E"));
  EXPECT_EQ(cache.Evictions(), 4);
  EXPECT_EQ(cache.BytesUsed(), 65535);
}

TEST(ItemCache, KeysDifferingInCaseAreSeparateItems) {
  TCacheList cache;
  StoreItem(cache, "Clip", 5, 'a');
  StoreItem(cache, "clip", 6, 'k');
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(FetchItem(cache, "Clip"), Item(5, 'a').ToString());
  EXPECT_EQ(FetchItem(cache, "clip"), Item(6, 'k').ToString());
  EXPECT_EQ(FetchItem(cache, "CLIP"), "<missing>");
}

TEST(ItemCache, StoringACachedKeyAgainChangesNothing) {
  TCacheList cache;
  StoreItem(cache, "k", 10, 'a');
  // Same key, other size and content: the first copy, its byte count and the single request stay.
  StoreItem(cache, "k", 20, 'z');
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.BytesUsed(), 10);
  EXPECT_EQ(cache.Requests(), 1);
  EXPECT_EQ(FetchItem(cache, "k"), Item(10, 'a').ToString());
}

TEST(ItemCache, HitPercentRoundsHalvesToEven) {
  const struct {
    int hits, requests, percent;
  } cases[] = {{1, 2, 50}, {1, 8, 12}, {3, 8, 38}, {1, 3, 33}, {2, 3, 67}, {0, 4, 0}, {4, 5, 80}};
  for (const auto& c : cases) {
    TCacheList cache;
    // Each store is a request and each fetch of k0 a hit, which makes requests - hits stores. 1 of
    // 8 is 12.5, rounded to the even 12; 3 of 8 is 37.5, rounded to 38.
    for (int i = 0; i < c.requests - c.hits; ++i) StoreItem(cache, "k" + std::to_string(i), 3);
    for (int i = 0; i < c.hits; ++i) FetchItem(cache, "k0");
    EXPECT_EQ(cache.Hits(), c.hits);
    EXPECT_EQ(cache.Requests(), c.requests);
    EXPECT_EQ(cache.HitPercent(), c.percent) << c.hits << "/" << c.requests;
  }
}

TEST(ItemCache, RemoveResetAndResize) {
  TCacheList cache;
  StoreItem(cache, "a", 100);
  StoreItem(cache, "b", 30);
  // Two stores and one hit make three requests.
  FetchItem(cache, "a");

  cache.Remove("a");
  cache.Remove("absent");
  EXPECT_FALSE(Cached(cache, "a"));
  EXPECT_EQ(cache.BytesUsed(), 30);
  EXPECT_EQ(cache.Requests(), 3);

  cache.ResetCounters();
  EXPECT_EQ(cache.Requests(), 0);
  EXPECT_EQ(cache.Hits(), 0);
  EXPECT_TRUE(Cached(cache, "b"));
  // ResetCounters keeps the entries and the use stamp, here 3.
  const std::int32_t stamp = cache.LastStamp();
  EXPECT_GT(stamp, 0);

  cache.SetCacheSize(cache.CacheSize());  // the same limit still empties
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.BytesUsed(), 0);
  EXPECT_EQ(cache.LastStamp(), 0);
  EXPECT_EQ(cache.CacheSize(), 65536);

  StoreItem(cache, "c", 10);
  // "c" is the only entry, so this evicts it and counts one eviction.
  cache.DropOldest();
  cache.DropOldest();  // nothing left to drop
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.Evictions(), 1);
  StoreItem(cache, "d", 10);
  cache.Empty();
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_EQ(cache.Requests(), 0);
  EXPECT_EQ(cache.Evictions(), 0);
}
