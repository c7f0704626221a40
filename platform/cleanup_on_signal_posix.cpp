// Removal of the private temporary folder on SIGINT, SIGTERM and SIGHUP. The handler uses only
// async-signal-safe calls: the folder's path comes from a fixed buffer (OwnTempFolderNow), and
// its entries are listed without allocating (signal_safe_listing_posix.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "platform/cleanup_on_signal.h"
#include "platform/leftover_notes.h"
#include "platform/signal_safe_listing_posix.h"
#include "platform/temp_folder.h"

namespace platform {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

void RemoveWorkFilesNow() {
  const char* const folder = OwnTempFolderNow();
  if (folder[0] == '\0') return;
  // The process is ending: nothing it made in the user's folders may stay, its own lock files
  // included.
  RemoveNotedFiles(folder, TLockedLeftover::kRemove);
  const int dir_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  // Unlinking while listing may make the listing skip entries: list again until a pass finds
  // nothing left to remove.
  for (bool removed_any = true; removed_any;) {
    removed_any = false;
    posix::ForEachEntryNow(dir_fd, [&](const char* name) {
      if (::unlinkat(dir_fd, name, 0) == 0) removed_any = true;
    });
  }
  ::close(dir_fd);
  ::rmdir(folder);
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
