/*
 * Makes the four version-3 stores from one factory and opens them on one folder's files in the
 * order details, items, hotkeys, notes. A failing store stops Open and leaves the stores before it
 * open. A read-only set leaves a missing hotkeys or notes file unassigned instead of letting the
 * store create it, and Sources reads such a store as empty.
 */
#include "app/v3_stores.h"

#include <utility>

#include "app/data_files.h"
#include "platform/files.h"
#include "qdb/qdb.h"

TStoreSettings V3StoreSettings(bool read_only) {
  TStoreSettings settings;
  settings.ReadOnly = read_only;
  return settings;
}

TStoreFactory DefaultStoreFactory(bool read_only) {
  return [settings = V3StoreSettings(read_only)] {
    return std::make_unique<TV3StoreOf<TQDB>>(settings);
  };
}

// The one read_only value sets both the factory's store settings and how Open treats missing
// optional files.
TV3Stores::TV3Stores(bool read_only) : TV3Stores(DefaultStoreFactory(read_only), read_only) {}

TV3Stores::TV3Stores(const TStoreFactory& new_store, bool read_only)
    : read_only_(read_only),
      details_(new_store()),
      items_(new_store()),
      hotkeys_(new_store()),
      notes_(new_store()) {}

namespace {

// Assigns path to store, answering a password request through passwords when given. The
// handler lives only while the name is assigned.
void AssignFile(IV3Store& store, const std::string& path, TStorePasswords* passwords) {
  if (passwords == nullptr) {
    store.SetFileName(path);
    return;
  }
  // The store can call answer only while SetFileName runs. TDropHandler clears the handler when
  // the lambda exits, even when SetFileName throws, so no handler stays set after the assignment.
  passwords->Open(path, [&store, &path](const TStorePasswords::TAnswer& answer) {
    struct TDropHandler {
      IV3Store& store;
      ~TDropHandler() { store.SetPasswordHandler({}); }
    } drop{store};
    store.SetPasswordHandler(answer);
    store.SetFileName(path);
  });
}

}  // namespace

void TV3Stores::Open(const std::string& v3_folder, TStorePasswords* passwords) {
  AssignFile(*details_, DataFilePath(v3_folder, kDetailsFileName), passwords);
  AssignFile(*items_, DataFilePath(v3_folder, kItemsFileName), passwords);
  for (auto [store, name] :
       {std::pair{hotkeys_.get(), kHotkeysFileName}, {notes_.get(), kNotesFileName}}) {
    const std::string path = DataFilePath(v3_folder, name);
    // Opening a missing file creates it, which a read-only run must not do.
    if (read_only_ && !platform::FileExists(path)) {
      // Clearing the name closes any file kept from an earlier Open, so Sources sees an empty name
      // and reads this store as empty.
      store->SetFileName("");
      continue;
    }
    AssignFile(*store, path, passwords);
  }
}

TClipSources TV3Stores::Sources() {
  auto optional = [this](IV3Store& store) -> IClipSource& {
    return store.FileName().empty() ? static_cast<IClipSource&>(none_) : store;
  };
  return {*details_, optional(*hotkeys_), optional(*notes_), *items_};
}

TTransferReport TV3Stores::CheckedTransfer(ITransferView& view, const std::string& v4_folder,
                                           const TCategory& category,
                                           const TTransferOptions& options) {
  return RunCheckedTransfer(view, Sources(), v4_folder, category, options);
}

void TV3Stores::Close(const TFailureSink& report) {
  for (IV3Store* store : {details_.get(), items_.get(), hotkeys_.get(), notes_.get()}) {
    // A store whose close failed is left without a file, so a repeated Close skips it.
    if (store->FileName().empty()) continue;
    try {
      store->SetFileName("");
    } catch (...) {
      report(std::current_exception());
    }
  }
}

void TV3Stores::Close() {
  std::exception_ptr first;
  // Only the first failure is kept, so every store still gets its close attempt before anything is
  // thrown.
  Close([&first](std::exception_ptr failure) {
    if (!first) first = failure;
  });
  if (first) std::rethrow_exception(first);
}
