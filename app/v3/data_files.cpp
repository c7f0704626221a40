/*
 * Joins a folder, the system's separator and a file name.
 */
#include "app/v3/data_files.h"

#include "platform/files.h"

std::string DataFilePath(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}
