/*
 * Provides the default factory that builds the window's TQDB-backed stores.
 */
#include "app/window/window_store.h"

#include "qdb/qdb.h"

TStoreFactory DefaultStoreFactory() {
  // Each call makes a fresh, separately owned store.
  return [] { return std::make_unique<TWindowStoreOf<TQDB>>(); };
}
