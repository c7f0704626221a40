// The Windows implementation of the file services where Windows differs from POSIX: replacing
// an existing file, sharing, binary data, drive letters and UNC names, attributes and times.
#include <windows.h>
// <windows.h> maps these names onto its own wide functions; the platform's keep their names.
#undef DeleteFile
#undef ReplaceFile

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "platform/win32_text.h"

namespace {

using platform::win32::Widen;

// Sizes the string from the stream's Size and reads it in one call; the stream closes when it
// leaves scope.
std::string ReadAll(const std::string& path) {
  TFileStream in(path, fmOpenRead);
  std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
  in.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// Opens with fmCreate and writes all bytes; the file is closed when the stream goes out of scope.
void WriteAll(const std::string& path, const std::string& bytes) {
  TFileStream out(path, fmCreate);
  out.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Every file a test makes through Name sits in this process's temporary folder and is deleted in
// TearDown.
class PlatformWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::TempFolder();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    // The attribute is reset first, so a file a test left read-only can still be deleted.
    for (const auto& name : made_) {
      ::SetFileAttributesW(Widen(name).c_str(), FILE_ATTRIBUTE_NORMAL);
      platform::DeleteFile(name);
    }
  }
  std::string Name(const std::string& leaf) {
    made_.push_back(folder_ + leaf);
    return made_.back();
  }
  std::string folder_;
  std::vector<std::string> made_;
};

TEST_F(PlatformWin32Test, TempFolderIsUnderTheSystemTempPath) {
  wchar_t base[MAX_PATH + 1];
  // The returned length excludes the terminating null, and the path ends in a backslash, so root
  // is a clean prefix.
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  ASSERT_GT(n, 0u);
  const std::string root = platform::win32::Narrow(std::wstring(base, n));
  EXPECT_EQ(folder_.rfind(root, 0), 0u) << folder_ << " is not under " << root;
  EXPECT_EQ(folder_.back(), '\\');
  EXPECT_TRUE(platform::DirectoryExists(folder_));
  const std::string a = platform::CreateTempFile("abc");
  const std::string b = platform::CreateTempFile("abc");
  made_.push_back(a);
  made_.push_back(b);
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::ExtractFilePath(a), folder_);
  EXPECT_EQ(platform::ExtractFileName(a).rfind("abc", 0), 0u);
  EXPECT_EQ(platform::FileSize(a), 0);
}

// The folder of a process that is gone (its lock file free) goes at the next sweep, and with
// it the leftovers its notes name, but for one that another process still has open.
TEST_F(PlatformWin32Test, StaleFolderTakesItsNotedLeftoversAlong) {
  // Drops the trailing backslash of folder_ and takes the parent, giving the folder that holds
  // this process's own temporary folder.
  const std::string root = platform::ExtractFilePath(folder_.substr(0, folder_.size() - 1));
  const std::string stale = root + "brevillon-5TA1E0\\";
  ASSERT_TRUE(::CreateDirectoryW(Widen(stale).c_str(), nullptr));
  // An empty lock file that no process holds open, so the sweep treats this folder as belonging to
  // a process that is gone.
  WriteAll(stale + "lock", "");
  // The leftovers are named through Name, so whatever survives the sweep is cleaned up in
  // TearDown.
  const std::string copy = Name("brevillon.qdb.partial-1");
  const std::string held = Name("clipdata.qdb.partial-2");
  WriteAll(copy, "half a copy");
  WriteAll(held, "a copy on its way");
  // Each note holds the full path of one leftover, which is how RemoveNotedFiles reads them.
  WriteAll(stale + "left-1.tmp", copy);
  WriteAll(stale + "left-2.tmp", held);
  // Sharing only reading, this handle denies deletion, so DeleteFileW on held fails during the
  // sweep.
  const HANDLE open = ::CreateFileW(Widen(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  // At least one, because other stale folders may lie beside this one.
  EXPECT_GE(platform::RemoveStaleTempFolders(), 1);
  ::CloseHandle(open);
  EXPECT_FALSE(platform::FileExists(copy));
  EXPECT_TRUE(platform::FileExists(held));
  EXPECT_FALSE(platform::DirectoryExists(stale));
  // This process's own folder and its notes are never touched.
  const std::string mine = Name("notes.qdb.partial-3");
  WriteAll(mine, "mine");
  // A note recorded in this process's own folder must survive a sweep, and so must the file it
  // names.
  const std::string note = platform::RecordLeftover(mine);
  ASSERT_FALSE(note.empty());
  platform::RemoveStaleTempFolders();
  EXPECT_TRUE(platform::FileExists(mine));
  platform::ForgetLeftover(note);
  EXPECT_FALSE(platform::FileExists(note));
}

// Partial copies beside a file: one nobody has open (left by a killed process) goes, one that
// a living process has open stays, and so does a name that only looks alike.
TEST_F(PlatformWin32Test, PartialCopiesNobodyHasOpenAreRemoved) {
  // Partial copies are looked for beside the target, under the target's name with a .partial-
  // suffix.
  const std::string target = Name("brevillon.qdb");
  WriteAll(target, "file");
  const std::string left = target + ".partial-123456";
  const std::string held = target + ".partial-7";
  const std::string alike = target + ".partial-";
  WriteAll(left, "half a copy");
  WriteAll(held, "a copy on its way");
  WriteAll(alike, "other");
  // The handle allows deletion, yet the file must stay: what keeps it is being open, not the
  // sharing flags.
  const HANDLE open =
      ::CreateFileW(Widen(held).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  // Only left counts, because the name with nothing after .partial- is not taken for a partial
  // copy.
  EXPECT_EQ(platform::RemovePartialCopies(target), 1);
  ::CloseHandle(open);
  EXPECT_FALSE(platform::FileExists(left));
  EXPECT_TRUE(platform::FileExists(held));
  EXPECT_TRUE(platform::FileExists(alike));
  EXPECT_TRUE(platform::FileExists(target));
}

// The stamp names the file (volume and file index): a new file under the same name, with the
// same size, differs; the same file read twice does not. Two spellings of one file have one
// real path.
TEST_F(PlatformWin32Test, FileStampAndRealPath) {
  const std::string path = Name("stamp.qdb");
  WriteAll(path, "abc");
  const platform::TFileStamp before = platform::FileStamp(path);
  EXPECT_TRUE(before.Found);
  EXPECT_EQ(before.Size, 3);
  EXPECT_EQ(platform::FileStamp(path), before);
  const std::string other = Name("stamp.new");
  WriteAll(other, "xyz");
  // Puts a different file of the same size under the same name, so only the file identity tells
  // the two apart.
  ASSERT_TRUE(::MoveFileExW(Widen(other).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING));
  const platform::TFileStamp after = platform::FileStamp(path);
  EXPECT_EQ(after.Size, 3);
  EXPECT_NE(after.FileId, before.FileId);
  EXPECT_FALSE(platform::FileStamp(Name("missing.qdb")).Found);

  const std::string real = platform::RealPath(path);
  EXPECT_EQ(platform::ExtractFileName(real), "stamp.qdb");
  // The real path must not carry the extended-length prefix.
  EXPECT_EQ(real.rfind("\\\\?\\", 0), std::string::npos) << real;
  const std::string folder = platform::ExtractFilePath(path);
  const std::string sub = folder + "sub";
  ASSERT_TRUE(::CreateDirectoryW(Widen(sub).c_str(), nullptr));
  // Both separator styles, with "..", lead to the same real path.
  EXPECT_EQ(platform::RealPath(sub + "\\..\\stamp.qdb"), real);
  EXPECT_EQ(platform::RealPath(sub + "/../stamp.qdb"), real);
  ::RemoveDirectoryW(Widen(sub).c_str());
}

TEST_F(PlatformWin32Test, LineEndAndEndOfFileBytesRoundTripUnchanged) {
  // Holds the line-end and end-of-file bytes and a NUL. Any text-mode translation would change the
  // size or cut the read short.
  const std::string bytes("\x0A\x0D\x1A\x0D\x0A\x00\x1A\x1A\x0A", 9);
  const std::string path = Name("binary.qdb");
  WriteAll(path, bytes);
  EXPECT_EQ(platform::FileSize(path), 9);
  EXPECT_EQ(ReadAll(path), bytes);
}

// Unlike a plain rename, this must succeed when the target already exists, and the source must be
// gone afterwards.
TEST_F(PlatformWin32Test, ReplaceFileReplacesAnExistingFile) {
  const std::string target = Name("target.qdb");
  const std::string source = Name("source.tmp");
  WriteAll(target, "old content");
  WriteAll(source, "new");
  platform::ReplaceFile(source, target);
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_FALSE(platform::FileExists(source));
}

// An exclusive open is refused while any other handle is open, whatever that handle shares, and
// the error code says so.
TEST_F(PlatformWin32Test, ExclusiveOpenOfAFileHeldByAnotherHandleIsInUse) {
  const std::string path = Name("held.qdb");
  WriteAll(path, "x");
  // Another program's ordinary open, sharing everything.
  const HANDLE other = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  try {
    TFileStream exclusive(path, fmOpenRead | fmShareExclusive);
    ADD_FAILURE() << "the exclusive open succeeded while another handle was open";
  } catch (const platform::EPlatformFileError& e) {
    EXPECT_EQ(e.Code(), static_cast<int>(ERROR_SHARING_VIOLATION)) << e.what();
  }
  ::CloseHandle(other);
  // Once the other handle is closed, the open succeeds; the temporary stream closes at the end of
  // the statement.
  EXPECT_NO_THROW(TFileStream(path, fmOpenRead | fmShareExclusive));
}

// While the exclusive stream lives, a plain open, a second exclusive open and a delete all fail;
// DeleteFile reports by returning false, not by throwing.
TEST_F(PlatformWin32Test, ExclusiveOpenKeepsOthersOut) {
  const std::string path = Name("mine.qdb");
  WriteAll(path, "x");
  TFileStream exclusive(path, fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW(TFileStream(path, fmOpenRead), platform::EPlatformFileError);
  EXPECT_THROW(TFileStream(path, fmOpenRead | fmShareExclusive), platform::EPlatformFileError);
  EXPECT_FALSE(platform::DeleteFile(path));
}

TEST_F(PlatformWin32Test, ReadOnlyAttributeAndFileAge) {
  const std::string path = Name("aged.qdb");
  WriteAll(path, "x");
  EXPECT_FALSE(platform::FileIsReadOnly(path));
  ASSERT_TRUE(::SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(platform::FileIsReadOnly(path));
  ASSERT_TRUE(::SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL));

  // 2009-06-15 13:45:30 local time.
  SYSTEMTIME local{2009, 6, 1, 15, 13, 45, 30, 0};
  FILETIME local_time, utc;
  // File times are kept in UTC, so the local time is converted before it is set and FileAge must
  // convert it back.
  ASSERT_TRUE(::SystemTimeToFileTime(&local, &local_time));
  ASSERT_TRUE(::LocalFileTimeToFileTime(&local_time, &utc));
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Only the last-write time is set; the creation and access times are passed as null.
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &utc));
  ::CloseHandle(h);
  EXPECT_EQ(platform::FileAge(path), platform::PackDosDateTime(2009, 6, 15, 13, 45, 30));
  EXPECT_EQ(platform::FileAge(folder_ + "missing.qdb"), -1);
}

TEST_F(PlatformWin32Test, NonAsciiNamesAreUtf8) {
  // The leaf is given as UTF-8 bytes, and the wide name found on disk must be the same text.
  const std::string leaf = "Cl\xC3\xA9s \xE2\x82\xAC.qdb";  // "Clés €.qdb"
  const std::string path = Name(leaf);
  WriteAll(path, "abc");
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(Widen(path).c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::FindClose(h);
  EXPECT_EQ(std::wstring(found.cFileName), L"Cl\u00E9s \u20AC.qdb");
  EXPECT_TRUE(platform::FileExists(path));
  EXPECT_EQ(platform::ExtractFileName(path), leaf);
}

struct PathCase {
  const char* given;
  const char* expanded;
};

// Lets the test framework show the given path, not raw bytes, when a case fails.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.given; }

class ExpandWin32Test : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExpandWin32Test, DriveLettersBackslashesAndUncNames) {
  EXPECT_EQ(platform::ExpandFileName(GetParam().given), GetParam().expanded);
}

// Forward slashes become backslashes, dots fold, ".." stops at the drive root ("D:\a\..\..\b"
// gives "D:\b") and a UNC server and share stay as the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExpandWin32Test,
    ::testing::Values(PathCase{"C:\\Data\\v3\\brevillon.qdb", "C:\\Data\\v3\\brevillon.qdb"},
                      PathCase{"C:\\Data\\.\\v3\\..\\v4\\", "C:\\Data\\v4\\"},
                      PathCase{"C:/Data/v3/brevillon.qdb", "C:\\Data\\v3\\brevillon.qdb"},
                      PathCase{"D:\\a\\..\\..\\b", "D:\\b"},
                      PathCase{"\\\\server\\share\\v3\\..\\v4\\brevillon.qdb",
                               "\\\\server\\share\\v4\\brevillon.qdb"},
                      PathCase{"//server/share/v3", "\\\\server\\share\\v3"}));

TEST(ExpandWin32RelativeTest, RelativeNamesExpandAgainstTheCurrentFolder) {
  wchar_t cwd[MAX_PATH + 1];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, cwd);
  ASSERT_GT(n, 0u);
  std::string base = platform::win32::Narrow(std::wstring(cwd, n));
  // The current folder comes without a trailing backslash except at a drive root, so one is added
  // only when missing.
  if (base.back() != '\\') base += '\\';
  EXPECT_EQ(platform::ExpandFileName("sub\\..\\brevillon.qdb"), base + "brevillon.qdb");
  EXPECT_EQ(platform::ExpandFileName("brevillon.qdb"), base + "brevillon.qdb");
}

struct SplitCase {
  const char* path;
  const char* folder;
  const char* name;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.path; }

class SplitWin32Test : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWin32Test, FolderAndNameParts) {
  EXPECT_EQ(platform::ExtractFilePath(GetParam().path), GetParam().folder);
  EXPECT_EQ(platform::ExtractFileName(GetParam().path), GetParam().name);
}

// The folder part keeps the separators as given ("C:/Data/"), and a drive-relative name splits
// right after the colon.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitWin32Test,
    ::testing::Values(SplitCase{"C:\\Data\\brevillon.qdb", "C:\\Data\\", "brevillon.qdb"},
                      SplitCase{"C:/Data/brevillon.qdb", "C:/Data/", "brevillon.qdb"},
                      SplitCase{"C:brevillon.qdb", "C:", "brevillon.qdb"},
                      SplitCase{"\\\\server\\share\\b.qdb", "\\\\server\\share\\", "b.qdb"},
                      SplitCase{"brevillon.qdb", "", "brevillon.qdb"}));

}  // namespace
