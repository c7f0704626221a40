// Reading the notes in a signal handler: only async-signal-safe calls and fixed buffers.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "platform/leftover_notes.h"
#include "platform/signal_safe_listing_posix.h"

namespace platform {
namespace {

// Reads the path held in one note, at most 4095 bytes and then terminated, and unlinks that file.
// With kRemove the file goes at once; otherwise it goes only when a non-blocking exclusive flock
// succeeds, so a file a living process still holds locked stays. The note itself is left in place.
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
  // Without O_CREAT the note must already exist. If the open fails or the write is short, the note
  // is unlinked and false returned, so no half-written path is left to be read.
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
  const std::size_t prefix = std::strlen(kLeftoverPrefix);
  posix::ForEachEntryNow(dir_fd, [&](const char* name) {
    if (std::strncmp(name, kLeftoverPrefix, prefix) == 0) RemoveNotedFile(dir_fd, name, locked);
  });
  ::close(dir_fd);
}

}  // namespace platform
