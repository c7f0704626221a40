// The system's side of the private temporary folder (temp_folder_posix.cpp on POSIX,
// temp_folder_win32.cpp on Windows), for temp_folder.cpp, which makes the folder once.
#pragma once

#include <string>

namespace platform::temp_folder_system {

// Makes the private folder with its lock file held; returns its path, ending in the separator,
// or "" when it cannot be made.
std::string MakeFolder();
// At exit: removes the folder when nothing but its lock file is left in it.
void RemoveFolderAtExit();

}  // namespace platform::temp_folder_system
