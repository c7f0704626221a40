// Reading the notes in a signal handler: only async-signal-safe calls, fixed buffers, and the
// folder listed with the getdents64 system call instead of readdir (which may allocate).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/leftover_notes.h"

namespace platform {
namespace {

struct TDirEntry64 {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void RemoveNotedFile(int dir_fd, const char* note, TLockedLeftover locked) {
  char path[4096];
  const int fd = ::openat(dir_fd, note, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t got = ::read(fd, path, sizeof path - 1);
  ::close(fd);
  if (got <= 0) return;
  path[got] = '\0';
  if (locked == TLockedLeftover::kRemove) {
    ::unlink(path);
    return;
  }
  const int file = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) return;
  if (::flock(file, LOCK_EX | LOCK_NB) == 0) ::unlink(path);
  ::close(file);
}

}  // namespace

bool WriteLeftoverNote(const std::string& note_file, const std::string& path) {
  const int fd = ::open(note_file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  const bool written =
      fd >= 0 && ::write(fd, path.data(), path.size()) == static_cast<ssize_t>(path.size());
  if (fd >= 0) ::close(fd);
  if (!written) ::unlink(note_file.c_str());
  return written;
}

void RemoveNotedFiles(const char* folder, TLockedLeftover locked) {
  const int dir_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  alignas(8) char buffer[4096];
  const std::size_t prefix = std::strlen(kLeftoverPrefix);
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const TDirEntry64*>(buffer + at);
      at += entry->reclen;
      if (std::strncmp(entry->name, kLeftoverPrefix, prefix) == 0) {
        RemoveNotedFile(dir_fd, entry->name, locked);
      }
    }
  }
  ::close(dir_fd);
}

}  // namespace platform
