// Driver of bench/store_ratio.sh (a plain program, not a Google Benchmark one).
//   store_driver make <file> <items> <item-bytes>   a store file of uncompressed items
//   store_driver walk <file> [--read-only]          open, First/Next with Get of every item, close
//   store_driver open-close <file> [--read-only]    open and close
// Without --read-only the close packs the file again, as the migration's stores do. walk and
// open-close print the item count, the heap the open store holds (its index), the resident
// memory before the open and the peak resident memory of the whole process.
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/store_files.h"
#include "platform/memory_stream.h"
#include "qdb/qdb.h"

namespace {

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Cycle(const std::string& file, bool walk, bool read_only) {
  const long rss_before = PeakRssKb();
  const std::size_t heap_before = mallinfo2().uordblks;
  TQDB store;
  store.SetReadOnly(read_only);
  store.SetFileName(file);
  const std::size_t heap_open = mallinfo2().uordblks;
  const int items = store.ItemCount();
  const bool reordered = store.IndexWasReordered();
  int visited = 0;
  if (walk && items > 0) {
    store.First();
    for (;;) {
      TMemoryStream item;
      store.Get(item);
      ++visited;
      if (store.Eof()) break;
      store.Next();
    }
  }
  store.SetFileName("");
  std::printf(
      "items %d\nvisited %d\nreordered %d\nindex_heap_kb %zu\nrss_before_kb %ld\n"
      "peak_rss_kb %ld\n",
      items, visited, reordered ? 1 : 0, (heap_open - heap_before) / 1024, rss_before, PeakRssKb());
  return walk && visited != items ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && argc == 5) {
      const long long items = std::atoll(argv[3]);
      const long long index = bench_store::WriteStoreFile(argv[2], items, std::atoi(argv[4]));
      std::printf("items %lld\nindex_bytes %lld\n", items, index);
      return 0;
    }
    const bool read_only = argc == 4 && std::string(argv[3]) == "--read-only";
    if ((mode == "walk" || mode == "open-close") && (argc == 3 || read_only)) {
      return Cycle(argv[2], mode == "walk", read_only);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "store_driver: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: store_driver make <file> <items> <item-bytes>\n"
               "       store_driver walk|open-close <file> [--read-only]\n");
  return 2;
}
