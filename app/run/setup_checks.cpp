/*
 * Checks that the version-3 folder holds its two files and the version-4 folder its database,
 * reads the version-4 categories and takes the run's locks. Each step returns the empty text when
 * it passes, otherwise the message to show. CannotLocate works out why a folder failed: a path too
 * long for the system, a file where the folder should be, no folder, or which files are missing
 * and which of those are folders. TRunLocks::Take locks the version-3 folder (unless read-only)
 * and then the database, and frees both when either is refused; LockRefusal words the refusal.
 * RunSetupChecks chains the steps and stops at the first message.
 */
#include "app/run/setup_checks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/v4/database_fault.h"
#include "app/v4/target_database.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace {

// The path the system refuses as too long: the folder's own, or else that of the first file it
// must hold; "" when neither is.
std::string TooLongPath(const std::string& folder, const std::string& first_file) {
  // The folder is tried first; only when its own path is accepted is the path of the first
  // required file, built by DataFilePath, tried.
  if (platform::NameTooLong(folder)) return folder;
  const std::string file = DataFilePath(folder, first_file);
  return platform::NameTooLong(file) ? file : std::string();
}

// The length of the longest name between two separators of path.
std::size_t LongestName(const std::string& path) {
  // The loop runs while start <= size, so the part after the last separator is measured too. A
  // missing separator (npos) is clamped to the end. For "/ab/cde" the parts are "", "ab" and
  // "cde", giving 3; a trailing separator adds a part of length 0.
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end =
        std::min(path.find_first_of(platform::kPathDelimiters, start), path.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

// "Cannot Locate ..." followed by where it looked, what is missing and what to do. names are
// the files the folder must hold; box and option name the place where the folder is given.
std::string CannotLocate(const char* caption, const std::string& folder,
                         const std::vector<std::string>& names, const TFolderOrigin& origin,
                         const char* box, const char* option) {
  std::string all;
  // Names are joined with " and ": {A, B} gives "A and B".
  for (const std::string& name : names) all += (all.empty() ? "" : " and ") + name;
  const std::string give =
      origin.Advice == TAdvice::kCommandLine
          ? std::string("give ") + option + " DIR, the folder that holds " + all + "."
          : std::string("fill in the box \"") + box + "\" (or use \"Browse...\") with the " +
                "folder that holds " + all + ".";
  std::string text = std::string(caption) + "\n\n";
  // With no folder there is nothing to look in, so the message skips the diagnosis and goes
  // straight to the advice.
  if (folder.empty()) {
    text += origin.FromDataDir ? "No folder was given, and the DataDir setting is not set: "
                               : "No folder was given: ";
    return text + give;
  }
  // The full path is only shown; the existence checks below use the folder as given.
  const std::string full = platform::ExpandFileName(folder);
  text += "Looked in: " + full + "\n";
  std::string next = "If the data is elsewhere, ";
  // The folder, or the files in it, may well be there: the system cannot reach them by a name
  // this long.
  if (const std::string refused = TooLongPath(full, names.front()); !refused.empty()) {
    text +=
        "Missing: the folder cannot be reached, because its path is too long for the "
        "system (" +
        std::to_string(refused.size()) + " characters, its longest name " +
        std::to_string(LongestName(refused)) + ")";
    // This replaces "If the data is elsewhere, " so that the advice, which starts in lowercase
    // ("give ..." or "fill in ..."), ends the sentence.
    next =
        "Move or rename the folder so that its path is shorter, or make a shorter link to it "
        "(a symbolic link; on Windows a junction), then ";
  } else if (platform::FileExists(folder)) {
    text += "Missing: the folder itself (" + full + " is a file, not a folder)";
  } else if (!platform::DirectoryExists(folder)) {
    text += "Missing: the folder itself (there is no folder of that name)";
  } else {
    // Only names not found as files are listed. Any of them that exist as a directory are also
    // named, by full path, in a parenthesis.
    std::string missing;
    std::string folders;  // names that are there, but as folders
    for (const std::string& name : names) {
      const std::string path = DataFilePath(folder, name);
      if (platform::FileExists(path)) continue;
      missing += (missing.empty() ? "" : " and ") + name;
      if (platform::DirectoryExists(path)) {
        folders += (folders.empty() ? "" : " and ") + platform::ExpandFileName(path);
      }
    }
    text += "Missing: " + missing;
    if (!folders.empty()) text += " (" + folders + " is a folder, where the file belongs)";
  }
  // A folder from DataDir also names where the settings are kept, so that the user can change it
  // there.
  text += origin.FromDataDir ? "\nThis folder comes from the DataDir setting (" +
                                   platform::SettingsPlace() + "). " + next
                             : "\n" + next;
  return text + give;
}

}  // namespace

std::string CheckV3Folder(const std::string& v3_folder, const TFolderOrigin& origin) {
  // Either missing file fails the check; CannotLocate then tells which of the two is missing.
  if (!platform::FileExists(DataFilePath(v3_folder, kDetailsFileName)) ||
      !platform::FileExists(DataFilePath(v3_folder, kItemsFileName))) {
    return CannotLocate(setup_msg::kCannotLocateV3, v3_folder, {kDetailsFileName, kItemsFileName},
                        origin, "Brevillon 3.x Data Folder:", "--v3");
  }
  return {};
}

std::string CheckV4Folder(const std::string& v4_folder, const TFolderOrigin& origin) {
  if (!platform::FileExists(TargetDatabasePath(v4_folder))) {
    // The missing name shown is just the database's file name, taken from its full path.
    return CannotLocate(setup_msg::kCannotLocateV4, v4_folder,
                        {platform::ExtractFileName(TargetDatabasePath(v4_folder))}, origin,
                        "Brevillon 4.x Data Folder:", "--v4");
  }
  return {};
}

std::string ReadCategories(const std::string& v4_folder, TCategoryList& categories,
                           const TTargetDatabase::TBusyHook& busy) {
  TTargetDatabase database;  // closed when it goes, also when something fails
  if (busy) database.SetBusyHook(busy);
  database.OpenMain(TargetDatabasePath(v4_folder));
  // On failure the list is cleared, so the caller never gets a partial list. A busy database gets
  // its own text with its advice; any other failure gets the engine's fault text.
  const bool listed = database.ListCategories(categories);
  if (listed) return {};
  categories.clear();
  const std::string path = platform::ExpandFileName(TargetDatabasePath(v4_folder));
  if (database.CategoriesBusy()) return CategoryListBusyText(path);
  return std::string(target_msg::kCategoryListError) + ": " +
         DatabaseFaultText(path, database.CategoriesFailure());
}

std::string CategoryListBusyText(const std::string& database) {
  return std::string(target_msg::kCategoryListError) +
         ": another program, most likely Brevillon 4, is using the database " + database +
         " and did not let go of it (SQLite Error 5 - database is locked). Nothing was written. "
         "Close Brevillon 4 or wait until it is idle, then try again.";
}

std::string LockedMessage(const std::string& what) {
  return "Another transfer is using " + what +
         ": only one transfer at a time may use it. Nothing was written. Let the other "
         "transfer end (or close its window), then try again.";
}

std::string FolderLockPath(const std::string& v3_folder) {
  return DataFilePath(platform::RealPath(v3_folder), kRunLockFileName);
}

std::string DatabaseLockPath(const std::string& v4_folder) {
  return platform::RealPath(TargetDatabasePath(v4_folder)) + kDatabaseLockSuffix;
}

namespace {

// What a read-only run does instead, worded for the front end.
std::string ReadOnlyAdvice(TAdvice advice) {
  return advice == TAdvice::kCommandLine
             ? "Give --read-only to leave the version-3 folder exactly as it is (nothing is "
               "written there, and no lock is needed)."
             : "Choose a copy of the folder that you can write, or transfer with "
               "brevillon-transfer-cli --read-only, which leaves the version-3 folder exactly "
               "as it is.";
}

// The refusal for a lock of the version-3 folder (v3) or of the database that was not taken;
// folder is the version-3 or the version-4 folder.
std::string LockRefusal(platform::TLockResult result, const platform::TRunLock& lock, bool v3,
                        const std::string& folder, TAdvice advice) {
  // For kCannotLock, substr(4) drops "The ", so the message reads "Cannot lock the version-3
  // folder PATH ...".
  const std::string place = (v3 ? "The version-3 folder " : "The version-4 folder ") + folder;
  std::string why = "the transfer writes the database there";
  if (v3) {
    why = advice == TAdvice::kCommandLine
              ? "without --read-only the transfer rewrites the version-3 files there when it ends"
              : "the window rewrites the version-3 files there when it closes";
  }
  // kTaken gives the empty text; kCannotLock, and any value not named here, falls to the generic
  // message after the switch.
  switch (result) {
    case platform::TLockResult::kTaken:
      return {};
    case platform::TLockResult::kHeld:
      return LockedMessage(v3 ? "the version-3 folder " + folder
                              : "the database " + TargetDatabasePath(folder));
    case platform::TLockResult::kNotWritable:
      return place + " cannot be written (" + lock.Reason() + "): " + why +
             ". Nothing was written. " +
             (v3 ? ReadOnlyAdvice(advice)
                 : "Give your user permission to write that folder (its owner or an "
                   "administrator can), or move the Brevillon 4 data folder to a place you can "
                   "write, then try again.");
    case platform::TLockResult::kNoLocking:
      return place + " is on a file system that cannot lock files (" + lock.Reason() +
             "), so this transfer cannot keep a second one away from " +
             (v3 ? "its files" : "the database") + ". Nothing was written. " +
             (v3 ? ReadOnlyAdvice(advice) : "Move the Brevillon 4 data folder to a local disk.");
    case platform::TLockResult::kCannotLock:
      break;
  }
  return "Cannot lock the " + place.substr(4) + " for the transfer: " + lock.Reason() +
         ". Nothing was written.";
}

}  // namespace

std::string TRunLocks::Take(const std::string& v3_folder, const std::string& v4_folder,
                            bool read_only, TAdvice advice) {
  // Any locks from an earlier Take are dropped first, so a refusal below never leaves an old lock
  // held.
  Release();
  // A folder without the version-3 files fails its check next; nothing is made in it.
  if (!read_only && CheckV3Folder(v3_folder).empty()) {
    const platform::TLockResult folder = folder_.LockOwnFile(FolderLockPath(v3_folder));
    if (folder != platform::TLockResult::kTaken) {
      Release();
      return LockRefusal(folder, folder_, true, v3_folder, advice);
    }
  }
  // With no database there is nothing to lock yet. The folder's lock alone is held, and
  // CheckV4Folder reports the missing database.
  if (!platform::FileExists(TargetDatabasePath(v4_folder))) return {};
  const platform::TLockResult database = database_.LockOwnFile(DatabaseLockPath(v4_folder));
  if (database == platform::TLockResult::kTaken) return {};
  // The folder's lock is dropped too, so after a refusal neither lock is held.
  Release();
  return LockRefusal(database, database_, false, v4_folder, advice);
}

void TRunLocks::Release() noexcept {
  database_.Release();
  folder_.Release();
}

TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores, TStorePasswords* passwords, TRunLocks* locks,
                            const TFolderOrigins& origins, const TTargetDatabase::TBusyHook& busy) {
  TSetupResult result;
  result.Message = CheckV3Folder(v3_folder, origins.V3);
  if (!result.Ok()) return result;
  if (locks != nullptr) {
    // Without stores the run counts as writing, so the folder's lock is taken. The advice is
    // always worded for the window here.
    result.Message = locks->Take(v3_folder, v4_folder, stores != nullptr && stores->ReadOnly(),
                                 TAdvice::kWindow);
    if (!result.Ok()) return result;
  }
  // Stores open only once the locks are held and before the version-4 check, and they stay open
  // even if a later step fails.
  if (stores != nullptr) stores->Open(v3_folder, passwords);
  result.Message = CheckV4Folder(v4_folder, origins.V4);
  if (!result.Ok()) return result;
  // The category step's text is the result's message, empty when the list was read.
  result.Message = ReadCategories(v4_folder, result.Categories, busy);
  return result;
}
