// IWindowStore: one version-3 store as the main window uses it. Assigning a file name opens
// the store on that file (creating a missing file empty); assigning the empty name closes it,
// which rewrites the file. ItemCount is the number of items of the open file. The six
// operations of the transfer run come from IClipSource.
// The window creates its four stores through a TStoreFactory, so tests can hand it stores
// that fail on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/transfer_run.h"

class IWindowStore : public IClipSource {
 public:
  // Throws the store's failure when the file cannot be opened (or the previous one cannot be
  // closed); the store is then left without a file.
  virtual void SetFileName(const std::string& name) = 0;
  virtual std::string FileName() const = 0;
  virtual std::int32_t ItemCount() const = 0;
};

using TStoreFactory = std::function<std::unique_ptr<IWindowStore>()>;

// Adapts a store with the QDB store's interface (TQDB) to the window: owns it and gives it
// the window's settings at construction.
template <class TStore>
class TWindowStoreOf final : public IWindowStore {
 public:
  TWindowStoreOf() : source_(store_) {
    store_.SetReadOnly(false);
    store_.SetSaveOnClose(true);
    store_.SetExpandedFileNames(true);
    store_.SetCompression(false);
    store_.SetAggressiveUpdate(false);
    store_.SetUseGrepMatch(false);
    store_.SetCacheSize(65536);
    store_.SetCacheFrequency(0);
  }

  TStore& Store() { return store_; }

  void SetFileName(const std::string& name) override { store_.SetFileName(name); }
  std::string FileName() const override { return std::string(store_.FileName()); }
  std::int32_t ItemCount() const override { return store_.ItemCount(); }

  void First() override { source_.First(); }
  void Next() override { source_.Next(); }
  bool Eof() const override { return source_.Eof(); }
  std::string CurrentKey() const override { return source_.CurrentKey(); }
  bool Find(const std::string& key) override { return source_.Find(key); }
  void Get(TMemoryStream& stream) override { source_.Get(stream); }

 private:
  TStore store_;
  TStoreClipSource<TStore> source_;
};

// Makes the program's own stores: TQDB with the window's settings (not read-only, saved on
// close, expanded file names, no compression, no aggressive update, simple matching, a
// 65536-byte cache, no filter and no event handlers).
TStoreFactory DefaultStoreFactory();
