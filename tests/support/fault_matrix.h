// The fault matrix: for every file and folder the programs touch and every ordinary fault, how
// the program answers it: the file or folder (as the README's table names it), the fault, the
// first words of the message, the exit status, and a word of the next step the message gives.
// The command line's and qdb-tool's matrix tests make each fault for real and check their
// cells; the README test checks that the README's "When something goes wrong" table has
// exactly these rows.
#pragma once

#include <string_view>

struct TFaultCell {
  std::string_view Program;     // "brevillon-transfer-cli", "qdb-tool" or "brevillon-transfer"
  std::string_view File;        // the README's first column
  std::string_view Fault;       // the README's second column
  std::string_view FirstWords;  // how the message starts (the README's third column)
  int Status;                   // the exit status (the README's fourth column)
  std::string_view NextStep;    // words of the next step the message gives
};

inline constexpr const char* kCli = "brevillon-transfer-cli";
inline constexpr const char* kQdbTool = "qdb-tool";
// The Qt window program; its messages without a box go to stderr (the notes file's faults).
inline constexpr const char* kWindow = "brevillon-transfer";

// clang-format off
inline constexpr TFaultCell kFaultMatrix[] = {
  {kCli, "version-3 folder", "missing", "Cannot Locate Brevillon 3.x Data Files", 1, "give --v3 DIR"},
  {kCli, "version-3 folder", "a file, not a folder", "Cannot Locate Brevillon 3.x Data Files", 1, "give --v3 DIR"},
  {kCli, "version-3 folder", "from DataDir, missing", "Cannot Locate Brevillon 3.x Data Files", 1, "give --v3 DIR"},
  {kCli, "version-3 folder", "path too long", "Cannot Locate Brevillon 3.x Data Files", 1, "make a shorter link"},
  {kCli, "version-3 folder", "not writable (read-only medium)", "The version-3 folder", 1, "Give --read-only"},
  {kCli, "version-3 folder", "drive full when the files are rewritten", "The drive is full", 3, "nothing more to do"},
  {kCli, "brevillon.qdb", "missing", "Cannot Locate Brevillon 3.x Data Files", 1, "give --v3 DIR"},
  {kCli, "brevillon.qdb", "a folder, not a file", "Cannot Locate Brevillon 3.x Data Files", 1, "give --v3 DIR"},
  {kCli, "brevillon.qdb", "not readable", "The file", 1, "Give your user permission"},
  {kCli, "brevillon.qdb", "not a QDB file", "The file", 1, "restore the file"},
  {kCli, "brevillon.qdb", "held by another program", "The file", 1, "Close the program"},
  {kCli, "clipdata.qdb", "missing", "Cannot Locate Brevillon 3.x Data Files", 1, "give --v3 DIR"},
  {kCli, "clipdata.qdb", "not readable", "The file", 1, "Give your user permission"},
  {kCli, "clipdata.qdb", "not a QDB file", "The file", 1, "Give --keep-going"},
  {kCli, "notes.qdb", "missing", "The version-3 folder had no notes.qdb", 0, "no clip has a note"},
  {kCli, "notes.qdb", "not readable", "The file", 1, "Give your user permission"},
  {kCli, "notes.qdb", "a folder, not a file", "The file", 1, "out of the way"},
  {kCli, "hotkeys.qdb", "missing", "The version-3 folder had no hotkeys.qdb", 0, "no clip has a hotkey"},
  {kCli, "version-4 folder", "missing", "Cannot Locate Brevillon 4.x Database", 1, "give --v4 DIR"},
  {kCli, "version-4 folder", "a file, not a folder", "Cannot Locate Brevillon 4.x Database", 1, "give --v4 DIR"},
  {kCli, "version-4 folder", "path too long", "Cannot Locate Brevillon 4.x Database", 1, "make a shorter link"},
  {kCli, "version-4 folder", "not writable (read-only medium)", "The version-4 folder", 1, "Give your user permission"},
  {kCli, "brevillon.db3", "missing", "Cannot Locate Brevillon 4.x Database", 1, "give --v4 DIR"},
  {kCli, "brevillon.db3", "a folder, not a file", "Cannot Locate Brevillon 4.x Database", 1, "give --v4 DIR"},
  {kCli, "brevillon.db3", "not readable", "Error retrieving category list: The database", 1, "Give your user permission"},
  {kCli, "brevillon.db3", "a text file", "Error retrieving category list: The database", 1, "Choose the Brevillon 4 data folder"},
  {kCli, "brevillon.db3", "an empty file", "Error retrieving category list: The database", 1, "Choose the Brevillon 4 data folder"},
  {kCli, "brevillon.db3", "no Categories table", "Error retrieving category list: The database", 1, "Choose the Brevillon 4 data folder"},
  {kCli, "brevillon.db3", "no Blobs table (another version)", "SQLite Error 1 - no such table: Blobs", 1, "Choose the Brevillon 4 data folder"},
  {kCli, "brevillon.db3", "UTF-16 text", "The database", 1, "Make a UTF-8 copy"},
  {kCli, "brevillon.db3", "path over 512 characters", "Error retrieving category list: The database", 1, "shorter path"},
  {kCli, "brevillon.db3", "held by Brevillon 4 (writing)", "SQLite Error 5 - database is locked", 1, "Close Brevillon 4"},
  {kCli, "brevillon.db3", "held by Brevillon 4 (locked, not even readable)", "Error retrieving category list: another program", 1, "Close Brevillon 4"},
  {kCli, "lock file of the version-3 folder", "held by another transfer", "Another transfer is using the version-3 folder", 1, "Let the other transfer end"},
  {kCli, "lock file of the database", "held by another transfer", "Another transfer is using the database", 1, "Let the other transfer end"},
  {kCli, "temporary folder", "missing (TMPDIR)", "Could not create a necessary temporary file", 1, "Set TMPDIR"},
  {kCli, "temporary folder", "read-only medium", "Could not create a necessary temporary file", 1, "Set TMPDIR"},
  {kCli, "temporary folder", "drive full", "The drive is full", 1, "set TMPDIR"},
  {kCli, "password file", "missing", "Cannot read the password file", 1, "--password-file"},
  {kCli, "password file", "UTF-16 text", "The password file", 1, "save it as UTF-8"},
  {kCli, "password file", "wrong password", "The password you have provided is invalid", 1, "first line"},
  {kWindow, "Brevillon transfer notes.txt", "its folder missing", "The documents folder", 0, "it was made"},
  {kWindow, "Brevillon transfer notes.txt", "its folder not writable (read-only medium)", "The notes file", 0, "a folder your user can write"},
  {kWindow, "Brevillon transfer notes.txt", "drive full", "The notes file", 0, "Free some space"},
  {kWindow, "Brevillon transfer notes.txt", "its folder and the records folder not writable", "The notes file", 0, "copy it if you need it"},
  {kQdbTool, "qdb-tool input", "missing", "qdb-tool check: Could not find the file", 1, "Check the name"},
  {kQdbTool, "qdb-tool input", "missing, name without extension", "qdb-tool check: Could not find the file", 1, "Check the name"},
  {kQdbTool, "qdb-tool input", "a folder, not a file", "qdb-tool check: Could not find the file", 1, "name a QDB file"},
  {kQdbTool, "qdb-tool input", "not readable", "qdb-tool check: The file", 1, "Give your user permission"},
  {kQdbTool, "qdb-tool input", "not a QDB file", "qdb-tool check: The file", 1, "restore the file"},
  {kQdbTool, "qdb-tool output (salvage)", "already there", "qdb-tool salvage: The file", 1, "Name a new file"},
  {kQdbTool, "qdb-tool output (salvage)", "folder missing", "qdb-tool salvage: Could not find the file", 1, "Check that"},
};
// clang-format on
