// Tests of the platform layer pieces that have logic of their own and behave the same on every
// system (the system-specific ones: platform_posix_test.cpp, platform_win32_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/memory_stream.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MemoryStream, WritingPastTheEndGrowsAndWritingInsideNeverShrinks) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("abcdefghij", 10), 10);
  EXPECT_EQ(s.Size(), 10);
  s.SetPosition(0);
  s.Write("XYZ", 3);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.ToString(), "XYZdefghij");
  s.SetPosition(8);
  s.Write("1234", 4);
  EXPECT_EQ(s.Size(), 12);
  EXPECT_EQ(s.ToString(), "XYZdefgh1234");

  char buf[8] = {};
  s.SetPosition(10);
  EXPECT_EQ(s.Read(buf, 8), 2);  // reads stop at the end
  EXPECT_EQ(std::string(buf, 2), "34");
  EXPECT_EQ(s.Read(buf, 8), 0);
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(s.ToString(), "XYZd");
}

TEST(DosDateTime, PacksDateHighAndTimeLowWithTwoSecondSteps) {
  // 2024-03-15 13:45:58 -> date (44<<9 | 3<<5 | 15), time (13<<11 | 45<<5 | 29)
  const std::uint32_t packed =
      static_cast<std::uint32_t>(platform::PackDosDateTime(2024, 3, 15, 13, 45, 58));
  EXPECT_EQ(packed >> 16, (44u << 9) | (3u << 5) | 15u);
  EXPECT_EQ(packed & 0xFFFF, (13u << 11) | (45u << 5) | 29u);
  EXPECT_EQ(platform::PackDosDateTime(1980, 1, 1, 0, 0, 1),
            platform::PackDosDateTime(1980, 1, 1, 0, 0, 0));
}

TEST(DosDateTime, FileAgeFollowsModificationTimeAndMissingFileIsMinusOne) {
  TTestDir dir;
  const std::string f = dir.File("a.qdb");
  WriteFileBytes(f, "x");
  struct tm t {};
  t.tm_year = 2021 - 1900;
  t.tm_mon = 6;
  t.tm_mday = 4;
  t.tm_hour = 10;
  t.tm_min = 20;
  t.tm_sec = 31;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  SetFileTime(f, when);
  EXPECT_EQ(platform::FileAge(f), platform::PackDosDateTime(2021, 7, 4, 10, 20, 30));
  EXPECT_EQ(platform::FileAge(dir.File("missing")), -1);
}

// The stamp tells apart two states of a file that the DOS age (two-second steps) cannot: a new
// size, a later time within the same step, another file under the same name.
TEST(FileStamp, ChangesWithinTheSameTwoSecondsAreTold) {
  namespace fs = std::filesystem;
  TTestDir dir;
  const std::string f = dir.File("a.qdb");
  const auto when =
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1000000000));
  const auto early = when + std::chrono::milliseconds(200);
  auto write = [&](const std::string& path, const std::string& bytes, fs::file_time_type at) {
    WriteFileBytes(path, bytes);
    fs::last_write_time(path, at);
  };
  write(f, "abc", early);
  const platform::TFileStamp before = platform::FileStamp(f);
  EXPECT_TRUE(before.Found);
  EXPECT_EQ(before.Size, 3);
  EXPECT_EQ(platform::FileStamp(f), before);
  const std::int32_t age = platform::FileAge(f);
  const struct {
    const char* name;
    std::string bytes;
    fs::file_time_type at;
    bool new_file;
  } cases[] = {
      {"other size", "abcd", early, false},
      {"later in the step", "xyz", when + std::chrono::milliseconds(1700), false},
      {"another file", "xyz", early, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.new_file) {
      write(dir.File("new"), c.bytes, c.at);
      fs::rename(dir.File("new"), f);
    } else {
      write(f, c.bytes, c.at);
    }
    EXPECT_EQ(platform::FileAge(f), age);
    EXPECT_NE(platform::FileStamp(f), before);
    write(f, "abc", early);  // the same again for the next case, the same file
  }
  EXPECT_FALSE(platform::FileStamp(dir.File("missing")).Found);
}

// A finished file takes a new name, never the name of a file that exists (which stays as it
// was, and so does the finished file).
TEST(MoveToNewName, NeverReplacesAFile) {
  TTestDir dir;
  const std::string finished = dir.File("copy.qdb.partial");
  const std::string taken = dir.File("taken.qdb");
  WriteFileBytes(finished, "whole copy");
  WriteFileBytes(taken, "someone else's");
  EXPECT_FALSE(platform::MoveToNewName(finished, taken));
  EXPECT_EQ(ReadFileBytes(taken), "someone else's");
  EXPECT_EQ(ReadFileBytes(finished), "whole copy");

  const std::string target = dir.File("copy.qdb");
  EXPECT_TRUE(platform::MoveToNewName(finished, target));
  EXPECT_EQ(ReadFileBytes(target), "whole copy");
  EXPECT_FALSE(platform::FileExists(finished));
}

}  // namespace
