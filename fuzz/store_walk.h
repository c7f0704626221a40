// What the store fuzz targets check of any store: a refused file leaves it without one; a walk from
// First with Get of every item visits each item once and ends (a damaged item gives the
// corrupt-file error and the store stays usable), and Find reaches the keys the store holds. A
// breach is a finding
// (__builtin_trap).
#pragma once

#include <string>

#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"

namespace fuzz {

// Assigns path to the store; false when the store refuses the file with one of its errors, after
// which it must have no file.
inline bool Open(TQDB& store, const std::string& path) {
  try {
    store.SetFileName(path);
  } catch (const EQDBError&) {
    if (!store.FileName().empty() || store.Active()) __builtin_trap();
    return false;
  }
  return true;
}

// Walks every item; returns how many Get read whole.
inline int Walk(TQDB& store) {
  const int count = store.ItemCount();
  if (count == 0) return 0;
  store.First();
  int visited = 0;
  int read = 0;
  for (;;) {
    if (++visited > count) __builtin_trap();  // an item visited twice, or a walk without end
    TMemoryStream item;
    try {
      store.Get(item);
      ++read;
    } catch (const EQDBIndexError&) {
      // a damaged item: the corrupt-file error, and the store stays usable
    }
    if (store.Eof()) break;
    store.Next();
  }
  if (visited != count) __builtin_trap();
  return read;
}

// Finds the keys at the given positions (all of them when every is set) and one that is not
// there.
inline void FindKeys(TQDB& store, bool every) {
  const int count = store.ItemCount();
  const auto find = [&](int position) {
    if (position < 0 || position >= count) return;
    const std::string key = store.MainIndex().GetKey(position);
    if (!store.Find(key) || store.CurrentKey() != key) __builtin_trap();
  };
  if (every) {
    for (int i = 0; i < count; ++i) find(i);
  } else {
    for (const int position : {0, count / 2, count - 1}) find(position);
  }
  store.Find(std::string("\x01no such key\xff", 13));
}

}  // namespace fuzz
