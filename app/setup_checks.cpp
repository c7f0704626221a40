#include "app/setup_checks.h"

#include "app/target_database.h"
#include "platform/files.h"

std::string CheckV3Folder(const std::string& v3_folder) {
  if (!platform::FileExists(DataFilePath(v3_folder, kDetailsFileName)) ||
      !platform::FileExists(DataFilePath(v3_folder, kItemsFileName))) {
    return setup_msg::kCannotLocateV3;
  }
  return {};
}

std::string CheckV4Folder(const std::string& v4_folder) {
  if (!platform::FileExists(TargetDatabasePath(v4_folder))) return setup_msg::kCannotLocateV4;
  return {};
}

std::string ReadCategories(const std::string& v4_folder, TCategoryList& categories) {
  TTargetDatabase database;  // closed at the end of this block, also when something fails
  database.OpenMain(TargetDatabasePath(v4_folder));
  const bool listed = database.ListCategories(categories);
  database.CloseAll();
  if (listed) return {};
  categories.clear();
  return target_msg::kCategoryListError;
}

TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores, TStorePasswords* passwords) {
  TSetupResult result;
  result.Message = CheckV3Folder(v3_folder);
  if (!result.Ok()) return result;
  if (stores != nullptr) stores->Open(v3_folder, passwords);
  result.Message = CheckV4Folder(v4_folder);
  if (!result.Ok()) return result;
  result.Message = ReadCategories(v4_folder, result.Categories);
  return result;
}
