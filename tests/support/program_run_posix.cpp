/*
 * Starts and waits for a built program on POSIX. StartProgram copies the environment without HOME,
 * XDG_CONFIG_HOME and XDG_STATE_HOME, then points HOME and XDG_CONFIG_HOME at the config folder
 * (XDG_STATE_HOME stays unset). It spawns the program in a session of its own, with stdin on
 * /dev/null and stdout and stderr truncated into the folder's files. FinishProgram waits for the
 * process and reads those files back, and TDataDirSetting writes the INI file the programs read
 * under that config folder.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

extern char** environ;

std::string BuiltProgram(const std::string& name) { return std::string(BIN_DIR) + "/" + name; }

TStartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& config) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (!var.starts_with("HOME=") && !var.starts_with("XDG_CONFIG_HOME=") &&
        !var.starts_with("XDG_STATE_HOME=")) {
      env.push_back(var);
    }
  }
  env.push_back("HOME=" + config);
  env.push_back("XDG_CONFIG_HOME=" + config);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // The pointers point into the strings of the vector passed in, so argv_text and env must live
  // until posix_spawn returns; the trailing null ends the array as posix_spawn requires.
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argv = pointers(argv_text), envp = pointers(env);

  const std::string out = folder + "/stdout", err = folder + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A session of its own: the program has no controlling terminal, whatever runs the tests.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return TStartedProgram(spawned == 0 ? pid : 0, folder);
}

TProgramResult FinishProgram(const TStartedProgram& started) {
  TProgramResult result;
  // A program that did not start keeps status -1 and empty output.
  if (started.Id() == 0) return result;
  int status = 0;
  waitpid(static_cast<pid_t>(started.Id()), &status, 0);
  // A program ended by a signal has no exit status, so it reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.raw_out = ReadFileBytes(started.Folder() + "/stdout");
  // POSIX programs write bare LF line ends, so the text output is the raw bytes unchanged.
  result.out = result.raw_out;
  result.err = ReadFileBytes(started.Folder() + "/stderr");
  return result;
}

std::uint64_t FileIdentity(const std::string& path) {
  struct stat st {};
  // 0 when the file cannot be stat'ed, for example when it does not exist.
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_ino);
}

TDataDirSetting::TDataDirSetting(const std::string& config, const std::string& folder) {
  std::filesystem::create_directories(config + "/TORNIV");
  WriteFileBytes(config + "/TORNIV/Brevillon.conf", "[Settings]\nDataDir=" + folder + "\n");
}

// The INI file goes with the test's config folder.
TDataDirSetting::~TDataDirSetting() = default;
