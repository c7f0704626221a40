// The settings a QDB store carries, read back property by property, to compare with the
// settings the program meant to give it (TStoreSettings of app/v3/v3_stores.h).
#pragma once

#include "app/v3/v3_stores.h"
#include "qdb/qdb.h"

inline TStoreSettings SettingsOf(const TQDB& store) {
  TStoreSettings settings;
  settings.ReadOnly = store.ReadOnly();
  settings.SaveOnClose = store.SaveOnClose();
  settings.ExpandedFileNames = store.ExpandedFileNames();
  settings.Compression = store.Compression();
  settings.AggressiveUpdate = store.AggressiveUpdate();
  settings.UseGrepMatch = store.UseGrepMatch();
  settings.CacheSize = store.CacheSize();
  settings.CacheFrequency = store.CacheFrequency();
  settings.Filter = store.Filter();
  settings.Recovery = store.Recovery();
  return settings;
}
