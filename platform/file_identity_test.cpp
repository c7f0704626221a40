// The identity of a file (the same file written in place keeps it, another file put at its name
// has another), the free space of a drive, and the state folder with the folders made in it.
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/state_folder.h"
#include "tests/support/temp_dir.h"

namespace {

void Write(const std::string& path, const std::string& text, std::uint16_t mode) {
  TFileStream file(path, mode);
  file.Write(text.data(), static_cast<std::int64_t>(text.size()));
}

TEST(FileIdentity, KeptWhenWrittenInPlaceChangedWhenReplaced) {
  TTestDir dir;
  const std::string path = dir.File("brevillon.db3");
  const std::string other = dir.File("copy.db3");
  EXPECT_EQ(platform::FileIdentity(path), "");  // no file
  Write(path, "one", fmCreate);
  const std::string identity = platform::FileIdentity(path);
  EXPECT_FALSE(identity.empty());
  Write(path, "two, longer", fmOpenReadWrite);
  EXPECT_EQ(platform::FileIdentity(path), identity);
  Write(other, "two, longer", fmCreate);
  EXPECT_NE(platform::FileIdentity(other), identity);
  platform::ReplaceFile(other, path);
  EXPECT_NE(platform::FileIdentity(path), identity);
}

TEST(FileIdentity, FreeSpaceOfADrive) {
  TTestDir dir;
  EXPECT_GT(platform::FreeSpace(dir.Path()), 0);
  EXPECT_EQ(platform::FreeSpace(dir.File("no/such/folder")), -1);
}

TEST(StateFolder, NamedAndFoldersMadeInIt) {
  EXPECT_FALSE(platform::StateFolder().empty());
  TTestDir dir;
  const std::string deep = dir.File("a") + platform::kPathSeparator + "b";
  EXPECT_TRUE(platform::MakeFolders(deep));
  EXPECT_TRUE(platform::DirectoryExists(deep));
  EXPECT_TRUE(platform::MakeFolders(deep));  // already there
  EXPECT_FALSE(platform::MakeFolders(""));
}

}  // namespace
