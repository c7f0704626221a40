#include "app/setup_checks.h"

#include <exception>

#include "app/target_database.h"
#include "app/transfer_run.h"
#include "platform/files.h"

namespace {

void ApplyWindowSettings(TQDB& store, bool read_only) {
  store.SetReadOnly(read_only);
  store.SetSaveOnClose(true);
  store.SetExpandedFileNames(true);
  store.SetCompression(false);
  store.SetAggressiveUpdate(false);
  store.SetUseGrepMatch(false);
  store.SetCacheSize(kStoreCacheSize);
  store.SetCacheFrequency(0);
  store.SetFilter("");
}

// Stands in for an optional store that a read-only run leaves without a file: it holds no
// item, so the run finds no key in it.
class TNoItems final : public IClipSource {
 public:
  void First() override {}
  void Next() override {}
  bool Eof() const override { return true; }
  std::string CurrentKey() const override { return {}; }
  bool Find(const std::string&) override { return false; }
  void Get(TMemoryStream&) override {}
};

}  // namespace

std::string DataFilePath(const std::string& folder, const char* name) {
  return folder + platform::kPathSeparator + name;
}

TV3Stores::TV3Stores(bool read_only) : read_only_(read_only) {
  for (TQDB* store : {&QDBDetails, &QDBItems, &QDBHotkeys, &QDBNotes}) {
    ApplyWindowSettings(*store, read_only);
  }
}

void TV3Stores::Open(const std::string& v3_folder) {
  QDBDetails.SetFileName(DataFilePath(v3_folder, kDetailsFileName));
  QDBItems.SetFileName(DataFilePath(v3_folder, kItemsFileName));
  for (auto [store, name] :
       {std::pair{&QDBHotkeys, kHotkeysFileName}, {&QDBNotes, kNotesFileName}}) {
    const std::string path = DataFilePath(v3_folder, name);
    // Opening a missing file creates it, which a read-only run must not do.
    if (read_only_ && !platform::FileExists(path)) {
      store->SetFileName("");
      continue;
    }
    store->SetFileName(path);
  }
}

std::int64_t TV3Stores::Transfer(ITransferView& view, const std::string& v4_folder,
                                 const TWriteMode& mode) {
  TStoreClipSource<TQDB> details(QDBDetails), items(QDBItems);
  TStoreClipSource<TQDB> hotkeys_store(QDBHotkeys), notes_store(QDBNotes);
  TNoItems none;
  IClipSource& hotkeys =
      QDBHotkeys.FileName().empty() ? static_cast<IClipSource&>(none) : hotkeys_store;
  IClipSource& notes = QDBNotes.FileName().empty() ? static_cast<IClipSource&>(none) : notes_store;
  return RunTransfer(view, details, hotkeys, notes, items, v4_folder, mode);
}

void TV3Stores::Close() {
  std::exception_ptr first;
  for (TQDB* store : {&QDBDetails, &QDBItems, &QDBHotkeys, &QDBNotes}) {
    try {
      store->SetFileName("");
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores) {
  TSetupResult result;
  if (!platform::FileExists(DataFilePath(v3_folder, kDetailsFileName)) ||
      !platform::FileExists(DataFilePath(v3_folder, kItemsFileName))) {
    result.Message = setup_msg::kCannotLocateV3;
    return result;
  }
  if (stores != nullptr) stores->Open(v3_folder);
  const std::string database_path = TargetDatabasePath(v4_folder);
  if (!platform::FileExists(database_path)) {
    result.Message = setup_msg::kCannotLocateV4;
    return result;
  }
  TTargetDatabase database;
  database.OpenMain(database_path);
  if (!database.ListCategories(result.Categories)) {
    result.Categories.clear();
    result.Message = target_msg::kCategoryListError;
  }
  database.CloseAll();
  return result;
}
