#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "platform/leftover_notes.h"
#include "platform/temp_folder.h"
#include "platform/temp_folder_system.h"

namespace platform {
namespace {

constexpr char kFolderPrefix[] = "brevillon-";
constexpr std::size_t kFolderRandomPart = 6;  // the XXXXXX of mkdtemp
constexpr char kLockFile[] = "lock";
constexpr char kSeparator = '/';

struct TFolder {
  std::string path;  // ends in the separator; empty when none could be made
  int lock_fd = -1;
  pid_t owner = 0;  // the process that made it; a child made by fork shares it, never removes it
  int failure = 0;  // errno of the last failure to make it or a file in it
};

// The same path for a signal handler, which may not touch a std::string being made.
char g_own_folder[4096] = {};
pid_t g_own_folder_owner = 0;

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

std::string TempRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string root = (base != nullptr && *base != '\0') ? base : "/tmp";
  if (root.back() != kSeparator) root += kSeparator;
  return root;
}

// Removes the files directly in the open folder dir_fd (our folders hold no sub-folders).
void RemoveFilesIn(int dir_fd) {
  const int fd = ::dup(dir_fd);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

namespace temp_folder_system {

// At exit: the folder goes when nothing but its lock file is left. Work files that are still
// there (a store whose close failed) stay, and the next start of a program of ours removes
// them once this process has ended.
void RemoveFolderAtExit() {
  TFolder& folder = Folder();
  if (folder.path.empty() || folder.owner != ::getpid()) return;
  DIR* dir = ::opendir(folder.path.c_str());
  if (dir == nullptr) return;
  bool only_lock = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != kLockFile) only_lock = false;
  }
  ::closedir(dir);
  if (!only_lock) return;
  ::unlink((folder.path + kLockFile).c_str());
  ::rmdir(folder.path.c_str());
  if (folder.lock_fd >= 0) ::close(folder.lock_fd);
  folder.lock_fd = -1;
}

std::string MakeFolder() {
  TFolder& folder = Folder();
  std::string pattern = TempRoot() + kFolderPrefix + std::string(kFolderRandomPart, 'X');
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    folder.failure = errno;
    return std::string();
  }
  const std::string path = std::string(buf.data()) + kSeparator;
  // The lock file is locked before it takes its name, so that no sweep by another program can
  // ever find it unlocked while this process lives.
  const std::string lock = path + kLockFile;
  const std::string unnamed = lock + ".new";
  const int fd = ::open(unnamed.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(unnamed.c_str(), lock.c_str()) != 0) {
    folder.failure = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(unnamed.c_str());
    ::rmdir(path.c_str());
    return std::string();
  }
  folder.path = path;
  folder.lock_fd = fd;
  folder.owner = ::getpid();
  if (path.size() < sizeof g_own_folder) {
    std::memcpy(g_own_folder, path.c_str(), path.size() + 1);
    g_own_folder_owner = folder.owner;
  }
  return path;
}

}  // namespace temp_folder_system

namespace {

// A folder name of ours: the prefix and the six characters mkdtemp chose.
bool IsOurFolderName(std::string_view name) {
  return name.size() == std::strlen(kFolderPrefix) + kFolderRandomPart &&
         name.starts_with(kFolderPrefix);
}

}  // namespace

std::string CreateTempFile(const std::string& prefix) {
  const std::string folder = TempFolder();
  if (folder.empty()) return std::string();
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mutex;
  static const char kHex[] = "0123456789ABCDEF";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + prefix;
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::uint64_t r = rng();
      for (int i = 0; i < 6; ++i, r >>= 4) name += kHex[r & 0xF];
    }
    name += ".tmp";
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      Folder().failure = errno;
      return std::string();
    }
  }
  return std::string();
}

std::string TempRootFolder() { return TempRoot(); }

std::string TempFolderProblem() {
  const int failure = Folder().failure;
  return failure == 0 ? std::string() : std::strerror(failure);
}

const char* TempFolderVariable() { return "TMPDIR"; }

const char* OwnTempFolderNow() { return g_own_folder_owner == ::getpid() ? g_own_folder : ""; }

std::string RecordLeftover(const std::string& path) {
  const std::string record = CreateTempFile(kLeftoverPrefix);
  if (record.empty() || !WriteLeftoverNote(record, path)) return std::string();
  return record;
}

void ForgetLeftover(const std::string& record) {
  if (!record.empty()) ::unlink(record.c_str());
}

int RemoveStaleTempFolders() {
  const std::string root = TempRoot();
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsOurFolderName(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(dir);

  int removed = 0;
  for (const std::string& name : candidates) {
    const std::string path = root + name;
    // Only real folders of this user, never a link someone put in their place.
    const int dir_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) continue;
    struct stat st {};
    if (::fstat(dir_fd, &st) != 0 || st.st_uid != ::geteuid()) {
      ::close(dir_fd);
      continue;
    }
    const int lock_fd = ::openat(dir_fd, kLockFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A lock held by a living process (this one included) refuses the second lock.
    if (lock_fd >= 0 && ::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      RemoveNotedFiles((path + kSeparator).c_str(), TLockedLeftover::kKeep);
      RemoveFilesIn(dir_fd);
      if (::rmdir(path.c_str()) == 0) ++removed;
    }
    if (lock_fd >= 0) ::close(lock_fd);
    ::close(dir_fd);
  }
  return removed;
}

}  // namespace platform
