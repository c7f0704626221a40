// The steps of "Next>>" with no window, one function each, which both front ends call and whose
// texts they show as they stand:
//   CheckV3Folder     brevillon.qdb and clipdata.qdb are in the version-3 folder;
//   TV3Stores::Open   the four stores get their files (app/v3_stores.h);
//   CheckV4Folder     brevillon.db3 is in the version-4 folder;
//   ReadCategories    the version-4 categories (the database opened, queried and closed).
// RunSetupChecks runs them in the window's order (the stores open between the two folder
// checks, and stay open whatever follows); without stores it runs the three checks only, the
// command line's order, which opens no store before both folders are known to be right.
// Paths are made by DataFilePath (app/data_files.h).
#pragma once

#include <string>

#include "app/category.h"
#include "app/data_files.h"
#include "app/v3_stores.h"

namespace setup_msg {
inline constexpr const char* kCannotLocateV3 = "Cannot Locate Brevillon 3.x Data Files";
inline constexpr const char* kCannotLocateV4 = "Cannot Locate Brevillon 4.x Database";
}  // namespace setup_msg

struct TSetupResult {
  // Empty when every check passed; otherwise the message to show ("Cannot Locate Brevillon
  // 3.x Data Files", "Cannot Locate Brevillon 4.x Database" or "Error retrieving category
  // list"), and the steps after the failing one did not run.
  std::string Message;
  TCategoryList Categories;
  bool Ok() const { return Message.empty(); }
};

// Each step: the empty text when it passed, otherwise the message to show.
std::string CheckV3Folder(const std::string& v3_folder);
std::string CheckV4Folder(const std::string& v4_folder);
std::string ReadCategories(const std::string& v4_folder, TCategoryList& categories);

// The checks of "Next>>" on the two folders, in the window's order. With stores, they are
// opened after the version-3 check and stay open whatever follows; without (a query), the
// version-3 folder is only looked at.
// Protected files among the stores are opened with passwords (see TV3Stores::Open).
TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores, TStorePasswords* passwords = nullptr);
