// The test files that only a POSIX build has (*_posix_test.cpp: they inject faults or reach
// the system by POSIX means), each reported as skipped with the reason, so that a Windows test
// run says what it did not check. The *_win32_test.cpp files test the Windows side of the same
// services.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct PosixOnly {
  const char* file;
  const char* reason;
};

void PrintTo(const PosixOnly& c, std::ostream* out) { *out << c.file; }

class PosixOnlyTests : public ::testing::TestWithParam<PosixOnly> {};

TEST_P(PosixOnlyTests, NotBuiltForWindows) {
  GTEST_SKIP() << GetParam().file << ": " << GetParam().reason;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PosixOnlyTests,
    ::testing::Values(
        PosixOnly{"platform/platform_posix_test.cpp",
                  "POSIX paths and modes, flock, fork and tmpfs drives; the Windows side is "
                  "platform_win32_test.cpp"},
        PosixOnly{"platform/terminal_posix_test.cpp", "needs fork and a process without /dev/tty"},
        PosixOnly{"platform/run_lock_posix_test.cpp",
                  "errno values of the lock file; the Windows codes are run_lock_win32_test.cpp"},
        PosixOnly{"platform/settings_ini_posix_test.cpp",
                  "HOME and XDG_CONFIG_HOME locate the INI file of Linux builds; Windows reads "
                  "the registry (settings_win32_test.cpp)"},
        PosixOnly{"platform/stop_request_posix_test.cpp",
                  "SIGINT, SIGTERM and SIGHUP; a console's Ctrl-C needs a real console"},
        PosixOnly{"qdb/errors_posix_test.cpp",
                  "errno values; the Windows codes are errors_win32_test.cpp"},
        PosixOnly{"qdb/qdb_fault_posix_test.cpp",
                  "kills processes mid-write, mounts tmpfs drives, sets file-size limits"},
        PosixOnly{"qdb/qdb_damage_posix_test.cpp",
                  "permission bits and symbolic links, on a tmpfs drive"},
        PosixOnly{"qdb/protect/container_posix_test.cpp",
                  "full drives on tmpfs, file-size limits (setrlimit)"},
        PosixOnly{"qdb_tool/store_commands_posix_test.cpp",
                  "qdb-tool's prompt on a pseudo-terminal"},
        PosixOnly{"app/cli/fault_matrix_posix_test.cpp",
                  "tmpfs drives, permission bits, an unprivileged user (setpriv), TMPDIR; and "
                  "the README's table, read from the source tree"},
        PosixOnly{"app/cli/transfer_cli_posix_test.cpp",
                  "the password file's permission bits, the prompt on a pseudo-terminal, a "
                  "signal in the middle of a run"}),
    [](const ::testing::TestParamInfo<PosixOnly>& info) {
      std::string name = info.param.file;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
