// The files of the two data folders and how their paths are formed: the folder text, the
// system's separator and the file name, with no test of how the folder ends (a folder ending
// in the separator gives a doubled one).
#pragma once

#include <string>

inline constexpr const char* kDetailsFileName = "brevillon.qdb";
inline constexpr const char* kItemsFileName = "clipdata.qdb";
inline constexpr const char* kHotkeysFileName = "hotkeys.qdb";
inline constexpr const char* kNotesFileName = "notes.qdb";

// folder, the system's separator, name.
std::string DataFilePath(const std::string& folder, const std::string& name);
