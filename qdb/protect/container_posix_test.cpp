// Packing a container when the file system refuses part-way through (a full temporary folder
// or target drive on a small tmpfs, a file-size limit): POSIX only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "qdb/errors.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/container_fixture.h"
#include "tests/support/small_fs.h"
#include "text/format_message.h"

namespace {

// Ways to make the file system refuse the new container part-way through.
enum class Fault { kFullTemporaryFolder, kFullTargetDrive, kFileSizeLimit };

void PrintTo(Fault fault, std::ostream* out) { *out << static_cast<int>(fault); }

class FullDriveTest : public ContainerTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FullDriveTest, FailedPackLeavesTheOriginalAndNoTemporaryFile) {
  // A container of about 100 KB does not fit into 64 KB.
  const std::string data_file = dir_.File("data"), index_file = dir_.File("index");
  WriteFileBytes(data_file, Pattern(100000, 6));
  WriteFileBytes(index_file, std::string(4, '\0'));
  std::unique_ptr<TSmallFileSystem> small, small_temp;
  std::string original_name = dir_.File("c.qdb");
  struct rlimit old_limit {};
  switch (GetParam()) {
    case Fault::kFullTemporaryFolder:
      // Only this test's process uses its private folder; hide it under a small tmpfs.
      small_temp = std::make_unique<TSmallFileSystem>(64, platform::TempFolder());
      if (!small_temp->Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
      break;
    case Fault::kFullTargetDrive:
      small = std::make_unique<TSmallFileSystem>(64);
      if (!small->Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
      original_name = small->File("c.qdb");
      break;
    case Fault::kFileSizeLimit:
      break;
  }
  const std::string original = BuildQdb({{"K1", "abc"}});
  WriteFileBytes(original_name, original);
  const auto before = TempFiles();
  if (GetParam() == Fault::kFileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }

  state_.FileName = original_name;
  state_.DataWorkFile = data_file;
  state_.IndexWorkFile = index_file;
  std::string message;
  try {
    PackFile(state_);
  } catch (const EQDBFileError& e) {
    message = e.what();
  }
  if (GetParam() == Fault::kFileSizeLimit) ::setrlimit(RLIMIT_FSIZE, &old_limit);
  const auto after = TempFiles();
  small_temp.reset();

  // The fixed text first, then the file that could not be written (the work file in the
  // temporary folder, or the copy beside the target on the target's drive), the file it
  // serves, and what to do.
  const std::string fixed = GetParam() == Fault::kFileSizeLimit
                                ? FormatMessage(qdb_msg::kUnidentified, std::to_string(EFBIG))
                                : std::string(qdb_msg::kDriveFull);
  EXPECT_EQ(message.rfind(fixed + ": the ", 0), 0u) << message;
  EXPECT_NE(message.find(GetParam() == Fault::kFullTargetDrive
                             ? "(made in place of " + original_name + ")"
                             : "(a working copy of " + original_name + " in the temporary folder "),
            std::string::npos)
      << message;
  if (GetParam() != Fault::kFileSizeLimit) {
    EXPECT_NE(message.find("Free some space on the drive that holds"), std::string::npos)
        << message;
  }
  EXPECT_EQ(ReadFileBytes(original_name), original);
  EXPECT_EQ(after, before);
  if (small) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small->Path()),
                            std::filesystem::directory_iterator()),
              1);
  }
  state_.DataWorkFile.clear();
  state_.IndexWorkFile.clear();
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDriveTest,
                         ::testing::Values(Fault::kFullTemporaryFolder, Fault::kFullTargetDrive,
                                           Fault::kFileSizeLimit),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           switch (info.param) {
                             case Fault::kFullTemporaryFolder:
                               return "FullTemporaryFolder";
                             case Fault::kFullTargetDrive:
                               return "FullTargetDrive";
                             case Fault::kFileSizeLimit:
                               return "FileSizeLimit";
                           }
                           return "Unknown";
                         });

}  // namespace
