/*
 * Checks the two data folders before a transfer and turns each problem into a message the user can
 * act on; an empty string means all is well. RunSetupChecks runs the steps in order: version-3
 * folder, run locks, opening the version-3 stores, version-4 database, then the category list. It
 * stops at the first message. TRunLocks holds a lock on the version-3 folder and one on the
 * database, and it releases both whenever either lock is refused.
 */
#include "app/setup_checks.h"

#include <vector>

#include "app/target_database.h"
#include "platform/files.h"

namespace {

// "Cannot Locate ..." followed by where it looked, what is missing and what to do. names are
// the files the folder must hold; box and option name the place where the folder is given.
std::string CannotLocate(const char* caption, const std::string& folder,
                         const std::vector<std::string>& names, const TFolderOrigin& origin,
                         const char* box, const char* option) {
  std::string all;
  // Joins the names with " and ", so {"a", "b"} gives "a and b".
  for (const std::string& name : names) all += (all.empty() ? "" : " and ") + name;
  // The advice depends on where the folder came from. A command-line folder gets the option name;
  // otherwise the advice names the dialog box and its Browse button.
  const std::string give =
      origin.Advice == TAdvice::kCommandLine
          ? std::string("give ") + option + " DIR, the folder that holds " + all + "."
          : std::string("fill in the box \"") + box + "\" (or use \"Browse...\") with the " +
                "folder that holds " + all + ".";
  std::string text = std::string(caption) + "\n\n";
  // An empty folder gets no "Looked in" or "Missing" lines. It gets only a note on whether the
  // DataDir setting was also unset.
  if (folder.empty()) {
    text += origin.FromDataDir ? "No folder was given, and the DataDir setting is not set: "
                               : "No folder was given: ";
    return text + give;
  }
  const std::string full = platform::ExpandFileName(folder);
  text += "Looked in: " + full + "\n";
  // A missing folder is reported as such. Otherwise only the required files that are absent are
  // listed.
  if (!platform::DirectoryExists(folder)) {
    text += "Missing: the folder itself (there is no folder of that name)";
  } else {
    std::string missing;
    for (const std::string& name : names) {
      if (platform::FileExists(DataFilePath(folder, name))) continue;
      missing += (missing.empty() ? "" : " and ") + name;
    }
    text += "Missing: " + missing;
  }
  text += origin.FromDataDir ? "\nThis folder comes from the DataDir setting. If the data is "
                               "elsewhere, "
                             : "\nIf the data is elsewhere, ";
  return text + give;
}

}  // namespace

// Only the details and items files are required; hotkeys and notes are not checked.
std::string CheckV3Folder(const std::string& v3_folder, const TFolderOrigin& origin) {
  if (!platform::FileExists(DataFilePath(v3_folder, kDetailsFileName)) ||
      !platform::FileExists(DataFilePath(v3_folder, kItemsFileName))) {
    return CannotLocate(setup_msg::kCannotLocateV3, v3_folder, {kDetailsFileName, kItemsFileName},
                        origin, "Brevillon 3.x Data Folder:", "--v3");
  }
  return {};
}

// The missing list shows just the database's file name, while "Looked in" shows the folder.
std::string CheckV4Folder(const std::string& v4_folder, const TFolderOrigin& origin) {
  if (!platform::FileExists(TargetDatabasePath(v4_folder))) {
    return CannotLocate(setup_msg::kCannotLocateV4, v4_folder,
                        {platform::ExtractFileName(TargetDatabasePath(v4_folder))}, origin,
                        "Brevillon 4.x Data Folder:", "--v4");
  }
  return {};
}

// On failure the list is cleared so callers never see a partial one. A busy category table gets
// its own message.
std::string ReadCategories(const std::string& v4_folder, TCategoryList& categories) {
  TTargetDatabase database;  // closed when it goes, also when something fails
  database.OpenMain(TargetDatabasePath(v4_folder));
  const bool listed = database.ListCategories(categories);
  if (listed) return {};
  categories.clear();
  if (database.CategoriesBusy()) return setup_msg::kCategoryListBusy;
  return target_msg::kCategoryListError;
}

std::string LockedMessage(const std::string& what) {
  return "Another transfer is using " + what +
         ": only one transfer at a time may use it. Nothing was written. Let the other "
         "transfer end (or close its window), then try again.";
}

std::string TRunLocks::Take(const std::string& v3_folder, const std::string& v4_folder,
                            bool read_only) {
  // Locks from an earlier Take are dropped first, so calling Take again takes both afresh.
  Release();
  // Any outcome other than kTaken drops both locks, so a refusal never leaves one lock held. kHeld
  // gets the "another transfer" message, and any other outcome gets the lock's own reason.
  auto refused = [this](platform::TLockResult result, const std::string& what,
                        const platform::TRunLock& lock) -> std::string {
    if (result == platform::TLockResult::kTaken) return {};
    Release();
    if (result == platform::TLockResult::kHeld) return LockedMessage(what);
    return "Cannot lock " + what + " for the transfer: " + lock.Reason();
  };
  // A folder where no file can be made (a read-only medium) cannot be rewritten by another
  // run either: the run goes on with the database's lock alone, as a read-only run does.
  // A folder without the version-3 files fails its check next; nothing is made in it.
  const platform::TLockResult folder =
      read_only || !CheckV3Folder(v3_folder).empty()
          ? platform::TLockResult::kCannotLock
          : folder_.LockOwnFile(DataFilePath(v3_folder, kRunLockFileName));
  // kCannotLock, whether chosen above or returned, is passed over. Only a held or failed lock
  // stops the run here.
  if (folder != platform::TLockResult::kCannotLock) {
    std::string message = refused(folder, "the version-3 folder " + v3_folder, folder_);
    if (!message.empty()) return message;
  }
  const std::string database = TargetDatabasePath(v4_folder);
  // Without a database file nothing more is locked, and the run goes on with the folder lock
  // alone.
  if (!platform::FileExists(database)) return {};
  return refused(database_.LockFile(database), "the database " + database, database_);
}

void TRunLocks::Release() noexcept {
  database_.Release();
  folder_.Release();
}

TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores, TStorePasswords* passwords, TRunLocks* locks,
                            const TFolderOrigins& origins) {
  TSetupResult result;
  result.Message = CheckV3Folder(v3_folder, origins.V3);
  if (!result.Ok()) return result;
  // locks, stores and passwords may each be null, which skips that step. The version-3 check comes
  // before the locks, so a folder that fails it is not locked.
  if (locks != nullptr) {
    result.Message = locks->Take(v3_folder, v4_folder);
    if (!result.Ok()) return result;
  }
  // The stores open before the version-4 check, so a missing database is reported only after the
  // version-3 files are open.
  if (stores != nullptr) stores->Open(v3_folder, passwords);
  result.Message = CheckV4Folder(v4_folder, origins.V4);
  if (!result.Ok()) return result;
  // Categories are read last; a message here leaves result.Categories empty.
  result.Message = ReadCategories(v4_folder, result.Categories);
  return result;
}
