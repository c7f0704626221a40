/*
 * Both functions only forward to the platform layer's temporary-file and file-replacement calls.
 */
#include "qdb/support/temp_files.h"

#include "platform/files.h"
#include "platform/temp_folder.h"

std::string TempFileName(const std::string& prefix) { return platform::CreateTempFile(prefix); }

void MoveOverFile(const std::string& source, const std::string& target) {
  platform::ReplaceFile(source, target);
}
