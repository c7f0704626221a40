#include "app/v3/v3_stores.h"

#include <tuple>
#include <utility>

#include "app/v3/data_files.h"
#include "platform/files.h"
#include "qdb/corrupt_file.h"
#include "qdb/errors.h"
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
  passwords->Open(path, [&store, &path](const TStorePasswords::TAnswer& answer) {
    struct TDropHandler {
      IV3Store& store;
      ~TDropHandler() { store.SetPasswordHandler({}); }
    } drop{store};
    store.SetPasswordHandler(answer);
    store.SetFileName(path);
  });
}

// Assigns path to store; a file that cannot be opened because its content is damaged leaves
// the store without a file and comes back as a TUnopenedSource.
std::unique_ptr<TUnopenedSource> AssignDamageable(IV3Store& store, const std::string& path,
                                                  TStorePasswords* passwords) {
  try {
    AssignFile(store, path, passwords);
  } catch (const EQDBError& e) {
    if (!IsCorruptFileFailure(e)) throw;
    return std::make_unique<TUnopenedSource>(platform::ExpandFileName(path), kUnopenedReason);
  }
  return nullptr;
}

// Assigns the details file, whose clips' details the run cannot do without: a corrupt one ends
// the step with the corrupt-file sentence, what it means, and why nothing can be transferred.
void AssignDetails(IV3Store& store, const std::string& path, TStorePasswords* passwords) {
  try {
    AssignFile(store, path, passwords);
  } catch (const EQDBError& e) {
    if (!IsCorruptFileFailure(e)) throw;
    const std::string text = UnopenedFileText(
        platform::ExpandFileName(path),
        "It holds the clips' details (their names, dates and types), without which there is "
        "nothing to write, so nothing can be transferred, not even what can be read of the "
        "other files. ");
    if (dynamic_cast<const EQDBFileError*>(&e) != nullptr) throw EQDBFileError(text);
    throw EQDBIndexError(text);
  }
}

}  // namespace

void TV3Stores::Open(const std::string& v3_folder, TStorePasswords* passwords) {
  created_.clear();
  items_unopened_.reset();
  hotkeys_unopened_.reset();
  notes_unopened_.reset();
  // A program killed while it rewrote a file onto another file system left its partial copy
  // beside the file; a run that rewrites the files removes those nobody is still writing.
  if (!read_only_) {
    for (const char* name : {kDetailsFileName, kItemsFileName, kHotkeysFileName, kNotesFileName}) {
      platform::RemovePartialCopies(DataFilePath(v3_folder, name));
    }
  }
  AssignDetails(*details_, DataFilePath(v3_folder, kDetailsFileName), passwords);
  items_unopened_ = AssignDamageable(*items_, DataFilePath(v3_folder, kItemsFileName), passwords);
  for (auto [store, name, unopened] :
       {std::tuple{hotkeys_.get(), kHotkeysFileName, &hotkeys_unopened_},
        {notes_.get(), kNotesFileName, &notes_unopened_}}) {
    const std::string path = DataFilePath(v3_folder, name);
    // Opening a missing file creates it, which a read-only run must not do.
    const bool missing = !platform::FileExists(path);
    if (read_only_ && missing) {
      store->SetFileName("");
      continue;
    }
    *unopened = AssignDamageable(*store, path, passwords);
    if (missing && platform::FileExists(path)) created_.push_back(platform::ExpandFileName(path));
  }
}

TClipSources TV3Stores::Sources() {
  auto source = [this](IV3Store& store, const std::unique_ptr<TUnopenedSource>& unopened,
                       bool optional) -> IClipSource& {
    if (unopened) return *unopened;
    return optional && store.FileName().empty() ? static_cast<IClipSource&>(none_) : store;
  };
  return {*details_, source(*hotkeys_, hotkeys_unopened_, true),
          source(*notes_, notes_unopened_, true), source(*items_, items_unopened_, false)};
}

void TV3Stores::LeaveFilesAsTheyAre() {
  for (IV3Store* store : {details_.get(), items_.get(), hotkeys_.get(), notes_.get()}) {
    store->LeaveFileAsItIs();
  }
}

void TV3Stores::Close(const TFailureSink& report) {
  conflict_copies_.clear();
  not_rewritten_.clear();
  for (IV3Store* store : {details_.get(), items_.get(), hotkeys_.get(), notes_.get()}) {
    if (store->FileName().empty()) continue;
    const std::string name = store->FileName();
    try {
      store->SetFileName("");
    } catch (...) {
      not_rewritten_.push_back(name);
      report(std::current_exception());
    }
    if (std::optional<std::string> copy = store->ConflictCopy()) {
      conflict_copies_.push_back(std::move(*copy));
    }
  }
}

void TV3Stores::Close() {
  std::exception_ptr first;
  Close([&first](std::exception_ptr failure) {
    if (!first) first = failure;
  });
  if (first) std::rethrow_exception(first);
}
