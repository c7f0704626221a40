/*
 * Opens a QDB file for the subcommands that read one, and words failures for stderr. StoreFileName
 * picks the name; OpenStore refuses a missing file, sets up the store, then assigns the name, with
 * a password question passed from TStorePasswords to the console while that happens. CloseStore
 * assigns the empty name. FailureText and DamageNote build the corrupt-file texts from the file
 * name and the store's damage.
 */
#include "qdb_tool/store_access.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

#include "platform/files.h"
#include "qdb/corrupt_file.h"
#include "qdb/errors.h"
#include "qdb/store_passwords.h"
#include "terminal/console_password.h"
#include "text/counted.h"
#include "text/format_message.h"

namespace qdb_tool {

std::string StoreFileName(const std::string& file) {
  // Only an existing file keeps a name without an extension: a missing "backup" becomes
  // "backup.QDB", while a missing "a.qdb" stays "a.qdb".
  const bool has_extension = platform::ExtractFileName(file).find('.') != std::string::npos;
  return has_extension || platform::FileExists(file) ? file : file + ".QDB";
}

std::unique_ptr<TQDB> OpenStore(const std::string& file,
                                const std::optional<std::string>& password_file,
                                std::ostream& warnings, bool recover) {
  const std::string name = StoreFileName(file);
  // The store creates a missing file; an inspection tool must not.
  if (!platform::FileExists(name)) {
    std::string text;
    // The folder test uses the name as given, so a folder never gets ".QDB" added in the message.
    if (platform::DirectoryExists(file)) {
      text = FormatMessage(qdb_msg::kFileNotFound, platform::ExpandFileName(file)) +
             ": it is a folder; name a QDB file in it. ";
    } else if (name != file) {
      text = FormatMessage(qdb_msg::kFileNotFound, platform::ExpandFileName(name)) +
             ": there is no file " + platform::ExpandFileName(file) +
             ", and qdb-tool added .QDB to that name, which has no extension, as version 3 "
             "does; there is no such file either. ";
    } else {
      text = FormatMessage(qdb_msg::kFileNotFound, platform::ExpandFileName(name)) +
             ": there is no such file. ";
    }
    throw EQDBFileError(text + "Check the name and the folder, then try again.");
  }
  if (name != file) {
    warnings << "qdb-tool: opened " << platform::ExpandFileName(name)
             << " (.QDB added to a name without an extension, as version 3 does)\n";
  }
  auto store = std::make_unique<TQDB>();
  // Read-only and recovery are set before SetFileName, which is what opens the file.
  store->SetReadOnly(true);
  store->SetRecovery(recover);
  store->SetCacheSize(0);  // every item is read once; copies would only cost time
  TConsolePasswords console(password_file,
                            [&warnings](const std::string& text) { warnings << text << '\n'; });
  TStorePasswords passwords([&console](const std::string& f) { return console.Ask(f); });
  // The password handler is cleared on both paths because it captures answer by reference, and
  // answer lives only during this callback.
  passwords.Open(name, [&store, &name](const TStorePasswords::TAnswer& answer) {
    store->OnDemandPassword = [&answer](TQDB&, std::string& given) { answer(given); };
    try {
      store->SetFileName(name);
    } catch (...) {
      store->OnDemandPassword = nullptr;
      throw;
    }
    store->OnDemandPassword = nullptr;
  });
  return store;
}

// Assigning the empty name is how the store is closed, so a failure there throws here rather than
// in a destructor.
void CloseStore(TQDB& store) { store.SetFileName(""); }

std::string FailureText(const std::exception& failure, const std::string& file, bool opened) {
  const auto* store_failure = dynamic_cast<const EQDBError*>(&failure);
  // Other exceptions, and store errors that are not about a corrupt file, keep their own message.
  if (store_failure == nullptr || !IsCorruptFileFailure(*store_failure)) return failure.what();
  const std::string full = platform::ExpandFileName(StoreFileName(file));
  // When opened is false, the failure came from OpenStore, so the file never opened at all.
  if (!opened) return UnopenedFileText(full);
  // The file opened: only the item is damaged, and salvage copies every other entry.
  return CorruptFileText(full) +
         " What is wrong: the item asked for cannot be read (its stored bytes are damaged). " +
         SalvageHint(full, 0);
}

std::string DamageNote(const TQDB& store) {
  const std::string file(store.FileName());
  std::string note = CorruptFileText(file) + " What is wrong: " + store.DamageReason() + ".";
  const std::int32_t further = store.FurtherEntries();
  // A count of zero or less adds no sentence; the count still reaches SalvageHint, which words the
  // salvage advice with it.
  if (further > 0) {
    note += " qdb-tool check finds " +
            Counted(further, "further whole entry", "further whole entries") +
            " beyond the entry count, which were not read here.";
  }
  return note + " " + SalvageHint(file, further);
}

}  // namespace qdb_tool
