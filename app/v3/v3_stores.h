// The four version-3 stores as both front ends use them: one definition of their settings,
// the store seam (IV3Store, made by a TStoreFactory so tests can hand in stores that fail on
// purpose) and TV3Stores, the set of four in the order details, items, hotkeys, notes.
//
// Store settings (V3StoreSettings): ReadOnly as the front end asks (the window: off; the CLI:
// --read-only), SaveOnClose and ExpandedFileNames on, Compression, AggressiveUpdate and
// UseGrepMatch off, CacheSize 65536, CacheFrequency 0, no Filter, no event handler, Recovery
// on (a store also reads the whole entries beyond a damaged entry count; such a file is
// damaged, so it is never rewritten). With ReadOnly off, closing a store rewrites a sound file.
//
// A damaged clipdata.qdb, hotkeys.qdb or notes.qdb that cannot be opened at all (its header
// or index cannot be read) does not stop Open: the store is left without a file, so the file
// stays byte for byte as it is (never replaced by an empty one, never rewritten), and the run
// reads it as a TUnopenedSource: every clip is then missing what it held, which the checked
// run treats as damaged data (refused unless the user chooses to transfer what can be read).
// Other failures (a missing or damaged brevillon.qdb, a file in use, a wrong password)
// propagate as before.
//
// TV3Stores::Open assigns the four file names in order (setting the name a store already has
// changes nothing); a store's failure propagates as its EQDBError, leaving the stores opened
// before it open. Close closes every store that has a file, even when one fails. A store still
// open when TV3Stores is destroyed is closed by its own destructor, which can only print a
// failure: owners call Close themselves.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/v3/clip_source.h"
#include "qdb/protect/container.h"
#include "qdb/store_passwords.h"

struct TStoreSettings {
  bool ReadOnly = false;
  bool SaveOnClose = true;
  bool ExpandedFileNames = true;
  bool Compression = false;
  bool AggressiveUpdate = false;
  bool UseGrepMatch = false;
  std::int32_t CacheSize = 65536;
  std::int32_t CacheFrequency = 0;
  std::string Filter;
  bool Recovery = true;
  bool operator==(const TStoreSettings&) const = default;
};

// The settings of the four stores; read_only leaves the version-3 folder as it was.
TStoreSettings V3StoreSettings(bool read_only);

// Gives a store with the QDB store's property setters (TQDB) the settings.
template <class TStore>
void ApplyStoreSettings(TStore& store, const TStoreSettings& settings) {
  store.SetReadOnly(settings.ReadOnly);
  store.SetSaveOnClose(settings.SaveOnClose);
  store.SetExpandedFileNames(settings.ExpandedFileNames);
  store.SetCompression(settings.Compression);
  store.SetAggressiveUpdate(settings.AggressiveUpdate);
  store.SetUseGrepMatch(settings.UseGrepMatch);
  store.SetCacheSize(settings.CacheSize);
  store.SetCacheFrequency(settings.CacheFrequency);
  store.SetFilter(settings.Filter);
  store.SetRecovery(settings.Recovery);
}

// One version-3 store. Assigning a file name opens the store on that file (creating a missing
// file empty, unless read-only); assigning the empty name closes it, which rewrites the file
// unless read-only. ItemCount is the number of items of the open file. The six operations of
// the transfer run come from IClipSource.
class IV3Store : public IClipSource {
 public:
  // Throws the store's failure when the file cannot be opened (or the previous one cannot be
  // closed); the store is then left without a file.
  virtual void SetFileName(const std::string& name) = 0;
  virtual std::string FileName() const = 0;
  virtual std::int32_t ItemCount() const = 0;
  // The handler the store calls when the file it opens is protected (an empty one: none).
  // Stores that never hold a protected file may ignore it.
  virtual void SetPasswordHandler(const TStorePasswords::TAnswer& /*handler*/) {}
  // After a close: the name the store saved under because its file had changed on disk since
  // it was opened (another program saved it meanwhile), which it does not overwrite.
  virtual std::optional<std::string> ConflictCopy() const { return std::nullopt; }
  // Closing the file open now leaves it exactly as it is (the store turns read-only until a
  // file is closed); stores that never rewrite their file may ignore it.
  virtual void LeaveFileAsItIs() {}
};

using TStoreFactory = std::function<std::unique_ptr<IV3Store>()>;

// Owns a store with the QDB store's interface and gives it the settings at construction.
template <class TStore>
class TV3StoreOf final : public IV3Store {
 public:
  explicit TV3StoreOf(const TStoreSettings& settings)
      : read_only_(settings.ReadOnly), source_(store_) {
    ApplyStoreSettings(store_, settings);
    if constexpr (requires(TStore & s) { s.BeforeOverWrite = nullptr; }) {
      // The file changed on disk: it is left as the other program saved it, and the store
      // saves beside it under the name computed here (the same rule, at the same moment).
      store_.BeforeOverWrite = [this](auto&, bool& ok) {
        ok = false;
        conflict_copy_ = ConflictCopyName(std::string(store_.FileName()));
      };
    }
  }

  TStore& Store() { return store_; }

  void SetFileName(const std::string& name) override {
    conflict_copy_.reset();
    if (left_ && name != FileName()) {
      // The file left as it is closes untouched; the next one opens with the store's settings.
      if (!FileName().empty()) store_.SetFileName("");
      store_.SetReadOnly(read_only_);
      left_ = false;
    }
    store_.SetFileName(name);
  }
  std::optional<std::string> ConflictCopy() const override { return conflict_copy_; }
  void LeaveFileAsItIs() override {
    store_.SetReadOnly(true);
    left_ = true;
  }
  std::string FileName() const override { return std::string(store_.FileName()); }
  std::int32_t ItemCount() const override { return store_.ItemCount(); }
  void SetPasswordHandler(const TStorePasswords::TAnswer& handler) override {
    if (!handler) {
      store_.OnDemandPassword = nullptr;
      return;
    }
    store_.OnDemandPassword = [handler](auto&, std::string& password) { handler(password); };
  }

  void First() override { source_.First(); }
  void Next() override { source_.Next(); }
  bool Eof() const override { return source_.Eof(); }
  std::string CurrentKey() const override { return source_.CurrentKey(); }
  bool Find(const std::string& key) override { return source_.Find(key); }
  void Get(TMemoryStream& stream) override { source_.Get(stream); }
  std::string SourceName() const override { return source_.SourceName(); }
  std::optional<std::string> Damage() const override { return source_.Damage(); }
  bool CurrentRecovered() const override { return source_.CurrentRecovered(); }

 private:
  bool read_only_;     // the settings' ReadOnly
  bool left_ = false;  // LeaveFileAsItIs was called for the file open now
  TStore store_;
  TStoreClipSource<TStore> source_;
  std::optional<std::string> conflict_copy_;
};

// Makes the program's own stores: TQDB with V3StoreSettings(read_only).
TStoreFactory DefaultStoreFactory(bool read_only = false);

// Stands in for an optional store that a read-only run leaves without a file: it holds no
// item, so the run finds no key in it.
class TNoItemsSource final : public IClipSource {
 public:
  void First() override {}
  void Next() override {}
  bool Eof() const override { return true; }
  std::string CurrentKey() const override { return {}; }
  bool Find(const std::string&) override { return false; }
  void Get(TMemoryStream&) override {}
};

class TV3Stores {
 public:
  // Called with each failure of Close, in store order.
  using TFailureSink = std::function<void(std::exception_ptr)>;

  // The program's own stores.
  explicit TV3Stores(bool read_only = false);
  // Four stores from new_store (details, items, hotkeys, notes). read_only says only how Open
  // treats a missing optional file: a read-only set leaves it missing (it reads as empty)
  // instead of having the store create it.
  explicit TV3Stores(const TStoreFactory& new_store, bool read_only = false);
  TV3Stores(const TV3Stores&) = delete;
  TV3Stores& operator=(const TV3Stores&) = delete;

  // Assigns the four file names of the version-3 folder in order. With passwords, a protected
  // file is opened with the passwords it finds or asks for; without, it fails as the store
  // does with no password handler. A damaged items, hotkeys or notes file that cannot be
  // opened at all is left without a store (see above). A set that is not read-only first
  // removes the partial copies a killed program left beside the four files
  // (platform::RemovePartialCopies).
  void Open(const std::string& v3_folder, TStorePasswords* passwords = nullptr);

  // The four stores as the run reads them (an optional store without a file reads as empty).
  TClipSources Sources();

  // The next Close leaves every file exactly as it is (its bytes and its modification time):
  // for a run that wrote nothing, the version-3 folder stays as the user had it. Files opened
  // after that Close follow the stores' settings again.
  void LeaveFilesAsTheyAre();

  // Closes every store that has a file, in order; the first failure is rethrown after all
  // were tried.
  void Close();
  // The same, handing every failure to report instead of throwing.
  void Close(const TFailureSink& report);

  bool ReadOnly() const { return read_only_; }
  // The conflict copies the last Close saved (IV3Store::ConflictCopy), in store order.
  const std::vector<std::string>& ConflictCopies() const { return conflict_copies_; }
  // The files the last Close could not rewrite (each keeps its former content), full paths.
  const std::vector<std::string>& NotRewritten() const { return not_rewritten_; }
  // The optional files (hotkeys.qdb, notes.qdb) the last Open created empty because they were
  // missing, full paths.
  const std::vector<std::string>& Created() const { return created_; }

  IV3Store& QDBDetails() { return *details_; }
  IV3Store& QDBItems() { return *items_; }
  IV3Store& QDBHotkeys() { return *hotkeys_; }
  IV3Store& QDBNotes() { return *notes_; }

 private:
  bool read_only_;
  std::unique_ptr<IV3Store> details_;
  std::unique_ptr<IV3Store> items_;
  std::unique_ptr<IV3Store> hotkeys_;
  std::unique_ptr<IV3Store> notes_;
  TNoItemsSource none_;
  // The damaged files Open could not open at all, in place of their stores.
  std::unique_ptr<TUnopenedSource> items_unopened_;
  std::unique_ptr<TUnopenedSource> hotkeys_unopened_;
  std::unique_ptr<TUnopenedSource> notes_unopened_;
  std::vector<std::string> conflict_copies_;
  std::vector<std::string> not_rewritten_;
  std::vector<std::string> created_;
};
