/*
 * Opens a QDB file through TQDB to read every item or delete one, and closes it again by clearing
 * the file name.
 */
#include "tests/support/store_items.h"

#include "platform/memory_stream.h"
#include "qdb/qdb.h"

TItemMap ReadAllItems(const std::string& path) {
  TItemMap items;
  TQDB db;
  db.SetReadOnly(true);
  db.SetFileName(path);
  if (db.ItemCount() > 0) {
    db.First();
    for (;;) {
      TMemoryStream s;
      db.Get(s);
      items[db.CurrentKey()] = s.ToString();
      // Eof is tested after Get, so the last item is stored before the loop ends.
      if (db.Eof()) break;
      db.Next();
    }
  }
  db.SetFileName("");
  return items;
}

bool DeleteItem(const std::string& path, const std::string& key) {
  TQDB db;
  db.SetFileName(path);
  const bool found = db.Find(key);
  if (found) db.Delete();
  db.SetFileName("");
  return found;
}
