// Where the programs keep what they write for the user to look at later (the records of runs):
// the user's state folder. Linux: $XDG_STATE_HOME/brevillon-transfer (an absolute
// $XDG_STATE_HOME only, as the XDG base directory rules say), otherwise
// ~/.local/state/brevillon-transfer. Windows: %LOCALAPPDATA%\Brevillon Data Transfer.
// Nothing is made here: MakeFolders makes a folder with its missing parents.
#pragma once

#include <string>

namespace platform {

// The state folder's full path, without a trailing separator; "" when the system names no
// home or local application data folder.
std::string StateFolder();

// Makes the folder and its missing parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);

}  // namespace platform
