// Running a program built beside the tests (the CLI, qdb-tool, the sample maker) as a user
// would, without a terminal or console: its standard input reads nothing, its standard output
// and error go to the files "stdout" and "stderr" of a folder, and the user's own settings do not
// reach it (on POSIX, HOME and XDG_CONFIG_HOME name a folder of the test's; on Windows the settings
// are in the registry: see TDataDirSetting).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TProgramResult {
  int status = -1;  // the exit status; -1 when it could not start or did not exit normally
  // What it wrote as text, each line ending in LF (the C runtime of Windows ends the lines of
  // text output with CR LF).
  std::string out, err;
  std::string raw_out;  // stdout's bytes exactly as written, for binary output
};

// BIN_DIR's program of that name, with the system's extension (".exe" on Windows).
std::string BuiltProgram(const std::string& name);

// A started program; Id() is 0 when it could not start.
class TStartedProgram {
 public:
  TStartedProgram(std::intptr_t id, std::string folder) : id_(id), folder_(std::move(folder)) {}
  std::intptr_t Id() const { return id_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::intptr_t id_;  // the process id on POSIX, the process handle on Windows
  std::string folder_;
};

TStartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& config);
// Waits for the program to end and collects its exit status and output.
TProgramResult FinishProgram(const TStartedProgram& started);

inline TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& folder, const std::string& config) {
  return FinishProgram(StartProgram(program, args, folder, config));
}

// An identity of the file that changes when the file is replaced by another one (the inode on
// POSIX, the volume's file index on Windows), even when the new bytes are the same.
std::uint64_t FileIdentity(const std::string& path);

// The DataDir setting, as the programs read it, set for the life of this object: on POSIX in
// the INI file under the config folder given to StartProgram; on Windows in the registry
// value, whose former value (or absence) is put back at the end.
class TDataDirSetting {
 public:
  TDataDirSetting(const std::string& config, const std::string& folder);
  ~TDataDirSetting();
  TDataDirSetting(const TDataDirSetting&) = delete;
  TDataDirSetting& operator=(const TDataDirSetting&) = delete;

 private:
  // Windows: the value found before, as its type and raw bytes.
  bool had_value_ = false;
  unsigned long saved_type_ = 0;
  std::string saved_;
};
