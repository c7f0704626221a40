// Listing a folder from a signal handler: readdir may allocate, so the entries are read with the
// getdents64 system call into a buffer on the stack. For the POSIX implementation files only.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace platform::posix {

// Calls each(name) for every entry of the open folder dir_fd but "." and "..", from its start.
// Async-signal-safe as long as each is.
template <class TEach>
void ForEachEntryNow(int dir_fd, TEach each) {
  struct TDirEntry64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  ::lseek(dir_fd, 0, SEEK_SET);
  for (;;) {
    const long got = ::syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const TDirEntry64*>(buffer + at);
      at += entry->reclen;
      if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
      each(static_cast<const char*>(entry->name));
    }
  }
}

}  // namespace platform::posix
