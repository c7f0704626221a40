/*
 * Makes the private folder once per process, even when threads race to ask for it.
 */
#include "platform/temp_folder.h"

#include <cstdlib>
#include <mutex>

#include "platform/temp_folder_system.h"

namespace platform {

std::string TempFolder() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    path = temp_folder_system::MakeFolder();
    // A failed attempt is never retried; later calls also give the empty text.
    if (!path.empty()) std::atexit(temp_folder_system::RemoveFolderAtExit);
  });
  return path;
}

}  // namespace platform
