// Driver for bench/pack_ratio.sh: makes a large container and runs one unpack + pack cycle
// on it, printing the process's peak resident memory.
//   pack_driver make <container> <megabytes> [password]
//   pack_driver cycle <container> [password]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "qdb/protect/container.h"
#include "qdb/qdb_format.h"
#include "qdb/support/temp_files.h"

namespace {

// Deletes both work files; it is called only after PackFile has built the container from them, so
// the container is what remains.
void RemoveWorkFiles(const TContainerState& state) {
  platform::DeleteFile(state.DataWorkFile);
  platform::DeleteFile(state.IndexWorkFile);
}

// A data section of `megabytes` MiB cut into 64 KiB items, and their index.
void Make(const std::string& container, long megabytes, const std::string& password) {
  TContainerState state;
  state.FileName = container;
  state.Password = password;
  state.DataWorkFile = TempFileName("QDB");
  state.IndexWorkFile = TempFileName("QIX");
  // Sixteen items of 65,536 bytes make one MiB, so items = megabytes * 16; for example, 100 MiB
  // gives 1,600 items.
  constexpr std::int32_t kItem = 65536;
  const long items = megabytes * 16;
  {
    TFileStream data(state.DataWorkFile, fmCreate);
    std::vector<std::uint8_t> block(kItem);
    // A fixed seed gives the same pseudo-random bytes on every run, so separate runs are
    // comparable and nothing downstream can shortcut runs; the top byte of each step is kept.
    std::uint32_t x = 12345;
    for (long i = 0; i < items; ++i) {
      for (auto& b : block) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
      }
      data.Write(block.data(), kItem);
    }
    std::string index;
    qdb_format::AppendInt32(index, static_cast<std::int32_t>(items));
    // Entries go from the highest key down, the descending order bench/store_files.h also writes.
    // Each entry is a NUL-terminated key, its offset, its length and 0; for example, i = 2 gives
    // "K00000002", offset 131072, length 65536.
    for (long i = items - 1; i >= 0; --i) {
      char key[32];
      std::snprintf(key, sizeof key, "K%08ld", i);
      index += key;
      index += '\0';
      qdb_format::AppendInt32(index, static_cast<std::int32_t>(i * kItem));
      qdb_format::AppendInt32(index, kItem);
      qdb_format::AppendInt32(index, 0);
    }
    TFileStream out(state.IndexWorkFile, fmCreate);
    out.Write(index.data(), static_cast<std::int64_t>(index.size()));
  }
  PackFile(state);
  RemoveWorkFiles(state);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Cycle(const std::string& container, const std::string& password) {
  TContainerState state;
  state.FileName = container;
  state.Password = password;
  // UnpackFile sets DataWorkFile and IndexWorkFile in state; PackFile and RemoveWorkFiles then use
  // those names. Each phase is timed on its own.
  auto t = std::chrono::steady_clock::now();
  UnpackFile(state);
  std::printf("unpack_s %.3f\n", Seconds(t));
  t = std::chrono::steady_clock::now();
  PackFile(state);
  std::printf("pack_s %.3f\n", Seconds(t));
  t = std::chrono::steady_clock::now();
  RemoveWorkFiles(state);
  std::printf("remove_s %.3f\n", Seconds(t));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // With no command the string is empty and the usage branch runs. Exit 2 means bad usage and
    // exit 1 means any std::exception.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && (argc == 4 || argc == 5)) {
      Make(argv[2], std::atol(argv[3]), argc == 5 ? argv[4] : "");
    } else if (command == "cycle" && (argc == 3 || argc == 4)) {
      Cycle(argv[2], argc == 4 ? argv[3] : "");
    } else {
      std::fprintf(stderr,
                   "usage: pack_driver make <container> <megabytes> [password]\n"
                   "       pack_driver cycle <container> [password]\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // This is reached only after a command succeeds. On Linux, ru_maxrss is in kilobytes.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
  return 0;
}
