// The steps of "Next>>" with no window, one function each, which both front ends call and whose
// texts they show as they stand:
//   CheckV3Folder     brevillon.qdb and clipdata.qdb are in the version-3 folder;
//   TV3Stores::Open   the four stores get their files (app/v3/v3_stores.h);
//   CheckV4Folder     brevillon.db3 is in the version-4 folder;
//   ReadCategories    the version-4 categories (the database opened, queried and closed).
// RunSetupChecks runs them in the window's order (the stores open between the two folder
// checks, and stay open whatever follows); without stores it runs the three checks only, the
// command line's order, which opens no store before both folders are known to be right.
// Paths are made by DataFilePath (app/v3/data_files.h).
#pragma once

#include <string>

#include "app/run/transfer_report.h"
#include "app/v3/data_files.h"
#include "app/v3/v3_stores.h"
#include "app/v4/category.h"
#include "app/v4/target_database.h"
#include "platform/run_lock.h"

namespace setup_msg {
inline constexpr const char* kCannotLocateV3 = "Cannot Locate Brevillon 3.x Data Files";
inline constexpr const char* kCannotLocateV4 = "Cannot Locate Brevillon 4.x Database";
}  // namespace setup_msg

// The category list could not be read because another program held the database (full path)
// all the time the query waited for it: "Error retrieving category list: another program, most
// likely Brevillon 4, is using the database PATH ...", that nothing was written, and what to do.
std::string CategoryListBusyText(const std::string& database);

// The lock files a run holds (each removed when the run ends): one in its version-3 folder, one
// beside its database (never the database itself: platform/run_lock.h says why). Both follow
// the real path (platform::RealPath): a folder or database reached through a symbolic link, or
// by a name with "..", has the lock of the folder or file the name leads to, so that two runs
// through two names of one of them are one too many.
inline constexpr const char* kRunLockFileName = ".brevillon-transfer.lock";
inline constexpr const char* kDatabaseLockSuffix = ".transfer-lock";
// .brevillon-transfer.lock in the version-3 folder.
std::string FolderLockPath(const std::string& v3_folder);
// brevillon.db3.transfer-lock beside the database file.
std::string DatabaseLockPath(const std::string& v4_folder);

// The locks of one run: its version-3 folder and its version-4 database, so that a second
// transfer on either is refused before it opens anything. Released by Release, by the
// destructor, or by the system when the process ends in any way.
class TRunLocks {
 public:
  // Takes both locks; the empty text when they are held, otherwise the message to show (and
  // neither is held), its advice worded for the front end. The database's lock is taken only
  // when the database exists. A run that leaves the version-3 folder as it is (read-only)
  // takes only the database's lock, so that it makes no file there. A lock file that cannot be
  // made (a folder that cannot be written) or locked (a file system without locks) refuses the
  // run: without the folder's lock a second run could rewrite the same version-3 files, and
  // without the database's a second run could write the same clips twice; the message says so,
  // and that a read-only run (the command line's --read-only) leaves the version-3 folder as it
  // is and needs no lock there.
  std::string Take(const std::string& v3_folder, const std::string& v4_folder,
                   bool read_only = false, TAdvice advice = TAdvice::kCommandLine);
  void Release() noexcept;
  bool Held() const { return folder_.Held() || database_.Held(); }

 private:
  platform::TRunLock folder_;
  platform::TRunLock database_;
};

// The message when another transfer holds the lock of what ("the version-3 folder PATH", "the
// database PATH").
std::string LockedMessage(const std::string& what);

struct TSetupResult {
  // Empty when every check passed; otherwise the message to show ("Cannot Locate Brevillon
  // 3.x Data Files", "Cannot Locate Brevillon 4.x Database", "Error retrieving category
  // list" (followed by ": " and the engine's failure when a step of the list failed) or, when
  // another program held the database, CategoryListBusyText, or a lock's refusal),
  // and the steps after the failing one did not run.
  std::string Message;
  TCategoryList Categories;
  bool Ok() const { return Message.empty(); }
};

// Where a folder text came from, for the "Cannot Locate ..." messages: FromDataDir when it is
// the DataDir setting's value (an empty one: the setting is not set), and who reads the advice
// (the window names its box, the command line its option).
struct TFolderOrigin {
  bool FromDataDir = false;
  TAdvice Advice = TAdvice::kWindow;
};
struct TFolderOrigins {
  TFolderOrigin V3;
  TFolderOrigin V4;
};

// Each step: the empty text when it passed, otherwise the message to show. "Cannot Locate
// ..." keeps its text as its first line and goes on with the folder it looked in (its full
// path), which of the files is missing, and whether the folder came from DataDir.
std::string CheckV3Folder(const std::string& v3_folder, const TFolderOrigin& origin = {});
std::string CheckV4Folder(const std::string& v4_folder, const TFolderOrigin& origin = {});
// busy is called while the list waits for a database another program holds (see
// TTargetDatabase::TBusyHook), so that a front end can say why it waits.
std::string ReadCategories(const std::string& v4_folder, TCategoryList& categories,
                           const TTargetDatabase::TBusyHook& busy = {});

// The checks of "Next>>" on the two folders, in the window's order. With stores, they are
// opened after the version-3 check and stay open whatever follows; without (a query), the
// version-3 folder is only looked at.
// Protected files among the stores are opened with passwords (see TV3Stores::Open).
// With locks (the window's), they are taken once the version-3 folder is found, before any store
// opens; a lock that cannot be taken fails the checks with its message (TRunLocks::Take).
TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores, TStorePasswords* passwords = nullptr,
                            TRunLocks* locks = nullptr, const TFolderOrigins& origins = {},
                            const TTargetDatabase::TBusyHook& busy = {});
