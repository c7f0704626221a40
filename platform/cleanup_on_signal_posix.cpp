// Removal of the private temporary folder on SIGINT, SIGTERM and SIGHUP. The handler uses only
// async-signal-safe calls: the folder's path is kept in a fixed buffer, and its entries are
// listed with the getdents64 system call instead of readdir (which may allocate).
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/cleanup_on_signal.h"
#include "platform/temp_folder.h"

namespace platform {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The folder's path, zero-terminated; empty while the process has no private folder. Only the
// process that made it removes it (a child made by fork shares the parent's folder).
char g_folder[4096] = {};
pid_t g_owner = 0;

struct TDirEntry64 {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Removes the file a leftover note of this process names (a copy across file systems, a lock
// file): the process is ending, so nothing of it may stay in the user's folders.
void RemoveNotedFile(int dir_fd, const char* note) {
  static char path[4096];
  const int fd = ::openat(dir_fd, note, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t got = ::read(fd, path, sizeof path - 1);
  ::close(fd);
  if (got <= 0) return;
  path[got] = '\0';
  ::unlink(path);
}

extern "C" void RemoveWorkFilesAndEnd(int signal_number) {
  RemoveWorkFilesNow();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Delivered as soon as this handler returns (the signal is blocked while it runs).
  ::raise(signal_number);
}

}  // namespace

void SetWorkFileFolder(const std::string& folder) {
  if (folder.size() >= sizeof g_folder) return;
  std::memcpy(g_folder, folder.c_str(), folder.size() + 1);
  g_owner = ::getpid();
}

void RemoveWorkFilesNow() {
  if (g_folder[0] == '\0' || g_owner != ::getpid()) return;
  const int dir_fd = ::open(g_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  alignas(8) char buffer[4096];
  // Unlinking while listing may make the listing skip entries: list again until a pass finds
  // nothing left to remove.
  for (bool removed_any = true; removed_any;) {
    removed_any = false;
    ::lseek(dir_fd, 0, SEEK_SET);
    for (;;) {
      const long got = ::syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const TDirEntry64*>(buffer + at);
        at += entry->reclen;
        const char* name = entry->name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (std::strncmp(name, kLeftoverPrefix, std::strlen(kLeftoverPrefix)) == 0) {
          RemoveNotedFile(dir_fd, name);
        }
        if (::unlinkat(dir_fd, name, 0) == 0) removed_any = true;
      }
    }
  }
  ::close(dir_fd);
  ::rmdir(g_folder);
}

void StartWorkFileCleanup() {
  RemoveStaleTempFolders();
  struct sigaction action {};
  action.sa_handler = RemoveWorkFilesAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kCleanupSignals) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace platform
