// The test files that the Windows build leaves out (LINUX_ONLY_TESTS in CMakeLists.txt), each
// reported as skipped with the reason, so that a Windows test run says what it did not check.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// One left-out test file and the reason it is left out.
struct LinuxOnly {
  const char* file;
  const char* reason;
};

// GoogleTest finds this overload through argument-dependent lookup, so a listed case prints as its
// file path and not as a raw byte dump of the struct.
void PrintTo(const LinuxOnly& c, std::ostream* out) { *out << c.file; }

class LinuxOnlyTests : public ::testing::TestWithParam<LinuxOnly> {};

// Every instance skips at once. The skip message carries the file and its reason into the run's
// output.
TEST_P(LinuxOnlyTests, NotBuiltForWindows) {
  GTEST_SKIP() << GetParam().file << ": " << GetParam().reason;
}

// The last argument gives each instance its name from its file path instead of the default index
// number.
INSTANTIATE_TEST_SUITE_P(
    Files, LinuxOnlyTests,
    ::testing::Values(
        LinuxOnly{"platform/platform_test.cpp",
                  "POSIX modes, flock and fork; the Windows side is platform_win32_test.cpp"},
        LinuxOnly{"platform/terminal_test.cpp", "needs fork and a process without /dev/tty"},
        LinuxOnly{"platform/settings_ini_test.cpp",
                  "the INI file of Linux builds without Qt (setenv HOME); Windows reads the "
                  "registry, tested by settings_win32_test.cpp"},
        LinuxOnly{"qdb/qdb_fault_test.cpp",
                  "kills processes mid-write, mounts tmpfs drives, sets file-size limits"},
        LinuxOnly{"qdb/qdb_damage_test.cpp", "symbolic links and POSIX permission bits"},
        LinuxOnly{"qdb/protect/container_test.cpp",
                  "full drives on tmpfs, file-size limits (setrlimit), utimensat"},
        LinuxOnly{"qdb/tool/store_commands_test.cpp",
                  "runs qdb-tool with fork and exec; qdb-tool.exe is checked by "
                  "scripts/windows/compare-migration"},
        LinuxOnly{"app/cli/transfer_cli_posix_test.cpp",
                  "the password file's permission bits, the prompt on a pseudo-terminal, a "
                  "signal in the middle of a run"}),
    [](const ::testing::TestParamInfo<LinuxOnly>& info) {
      // Test names may hold only letters, digits and underscores. For example,
      // "qdb/qdb_fault_test.cpp" becomes "qdb_qdb_fault_test_cpp", and the listed paths stay
      // distinct after this step.
      std::string name = info.param.file;
      for (char& c : name) {
        // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7f.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
