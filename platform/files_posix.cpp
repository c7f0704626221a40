#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/temp_folder.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NameTooLong(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) != 0 &&
         KindOfSystemError(errno) == FileErrorKind::kNameTooLong;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::int32_t FileAge(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  std::tm local{};
  const std::time_t t = st.st_mtime;
  if (::localtime_r(&t, &local) == nullptr) return -1;
  return PackDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec);
}

TFileStamp FileStamp(const std::string& path) {
  TFileStamp stamp;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return stamp;
  stamp.Found = true;
  stamp.Size = st.st_size;
  stamp.WrittenNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.Volume = static_cast<std::uint64_t>(st.st_dev);
  stamp.FileId = static_cast<std::uint64_t>(st.st_ino);
  return stamp;
}

bool FileIsReadOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool FileReadableByOthers(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_size;
}

std::string ExpandFileName(const std::string& path) {
  if (path.empty()) return path;
  std::string full;
  if (path[0] == kPathSeparator) {
    full = path;
  } else {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    full = cwd.data();
    if (full.empty() || full.back() != kPathSeparator) full += kPathSeparator;
    full += path;
  }
  // Fold "." and ".." segments; keep a trailing separator when the name had one.
  std::vector<std::string> parts;
  std::size_t i = 1;
  while (i <= full.size()) {
    std::size_t j = full.find(kPathSeparator, i);
    if (j == std::string::npos) j = full.size();
    const std::string seg = full.substr(i, j - i);
    if (seg == ".") {
    } else if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += kPathSeparator + p;
  if (out.empty()) out = std::string(1, kPathSeparator);
  const bool trailing =
      full.back() == kPathSeparator || full.ends_with("/.") || full.ends_with("/..");
  if (trailing && out.back() != kPathSeparator) out += kPathSeparator;
  return out;
}

std::string RealPath(const std::string& path) {
  if (path.empty()) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return ExpandFileName(path);
  std::string resolved(real);
  std::free(real);
  return resolved;
}

void CopyPermissions(const std::string& like_path, const std::string& path) {
  struct stat st {};
  mode_t mode;
  if (::stat(like_path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::chmod(path.c_str(), mode) != 0) throw EPlatformFileError(errno, "set the mode of", path);
}

namespace {

void FsyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Whether the open file fd is still the file named path (not removed or replaced meanwhile).
bool SameFile(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The file a name stands for: the end of its chain of symbolic links, or the name itself when
// it is no link (or a link that leads nowhere, which is then replaced like a file).

std::string ResolveLinks(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (::stat(path.c_str(), &st) != 0) return path;
  return RealPath(path);
}

}  // namespace

void ReplaceFile(const std::string& source, const std::string& target_name) {
  // A link stays a link: the file it leads to is replaced.
  const std::string target = ResolveLinks(target_name);
  if (::rename(source.c_str(), target.c_str()) == 0) {
    FsyncFolder(ExtractFilePath(target));
    return;
  }
  if (errno != EXDEV) throw EPlatformFileError(errno, "replace", target);

  // Different file systems: copy next to the target with the source's permission bits, make
  // it durable, then rename it over. The copy is noted as a leftover before it exists, so that
  // a kill on the way never leaves it in the user's folder for good.
  std::string copy_name;
  std::string record;
  int held = -1;  // the copy, locked while it is made (RemovePartialCopies leaves it)
  for (int attempt = 0;; ++attempt) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    copy_name = target + kPartialCopyInfix;
    std::uint64_t r = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                      static_cast<std::uint64_t>(::time(nullptr)) ^
                      (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL);
    for (int i = 0; i < 6; ++i, r /= 62) copy_name += kChars[r % 62];
    record = RecordLeftover(copy_name);
    held = ::open(copy_name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (held >= 0) {
      // A sweep by another start may have found the new file before it was locked and removed
      // it: then it is made again under another name.
      if (::flock(held, LOCK_EX) == 0 && SameFile(held, copy_name)) break;
      ::close(held);
      held = -1;
      ForgetLeftover(record);
      if (attempt >= 100) throw EPlatformFileError(EEXIST, "create", copy_name);
      continue;
    }
    const int error = errno;
    ForgetLeftover(record);
    if (error != EEXIST || attempt >= 100) throw EPlatformFileError(error, "create", copy_name);
  }
  try {
    CopyPermissions(source, copy_name);
    TFileStream in(source, fmOpenRead);
    TFileStream out(copy_name, fmOpenWrite);
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const std::int64_t n = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
      if (n == 0) break;
      out.Write(buffer.data(), n);
    }
    out.Sync();
    out.Close();
    if (::rename(copy_name.c_str(), target.c_str()) != 0) {
      throw EPlatformFileError(errno, "replace", target);
    }
  } catch (...) {
    ::unlink(copy_name.c_str());
    ::close(held);
    ForgetLeftover(record);
    throw;
  }
  ::close(held);
  ForgetLeftover(record);
  FsyncFolder(ExtractFilePath(target));
  ::unlink(source.c_str());
}

int RemovePartialCopies(const std::string& target_name) {
  const std::string target = ResolveLinks(target_name);
  const std::string folder = ExtractFilePath(target);
  const std::string name = ExtractFileName(target);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsPartialCopyName(entry->d_name, name)) found.emplace_back(folder + entry->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& path : found) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A copy that a living process is making is locked by it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path) && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

bool MoveToNewName(const std::string& source, const std::string& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
      throw EPlatformFileError(error, "rename", target);
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return false;
    if (::rename(source.c_str(), target.c_str()) != 0) {
      throw EPlatformFileError(errno, "rename", target);
    }
  }
  FsyncFolder(ExtractFilePath(target));
  return true;
}

}  // namespace platform
