// The store side of a migration, phase by phase, with no database: opens the four version-3
// stores of a folder with the window's settings, walks the details store as the transfer run
// does (Get of the details item, Find and Get in the hotkey, note and payload stores, the
// version-4 row built from them), and closes the stores. Prints the seconds of each phase,
// the clips visited and the peak resident memory, so that the cost of everything outside
// SQLite can be measured on its own.
//   migrate_phases V3_FOLDER [--read-only]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/run/clip_mapping.h"
#include "app/v3/v3_stores.h"
#include "platform/memory_stream.h"

namespace {

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--read-only")) {
    std::fprintf(stderr, "usage: migrate_phases V3_FOLDER [--read-only]\n");
    return 2;
  }
  try {
    TV3Stores stores(argc == 3);
    auto start = std::chrono::steady_clock::now();
    stores.Open(argv[1]);
    const double open = Since(start);

    start = std::chrono::steady_clock::now();
    long clips = 0, payload_bytes = 0, text_bytes = 0;
    IV3Store& details = stores.QDBDetails();
    details.First();
    for (;;) {
      TMemoryStream details_item;
      details.Get(details_item);
      const std::string key = details.CurrentKey();
      std::optional<TMemoryStream> hotkey, note;
      if (stores.QDBHotkeys().Find(key)) stores.QDBHotkeys().Get(hotkey.emplace());
      if (stores.QDBNotes().Find(key)) stores.QDBNotes().Get(note.emplace());
      std::optional<std::string_view> hotkey_bytes, note_bytes;
      if (hotkey) hotkey_bytes = hotkey->View();
      if (note) note_bytes = note->View();
      const TClipRow row = BuildClipRow(1, details_item.View(), hotkey_bytes, note_bytes);
      text_bytes += static_cast<long>(row.Name.size() + row.Notes.size());
      if (stores.QDBItems().Find(key)) {
        TMemoryStream payload;
        stores.QDBItems().Get(payload);
        payload_bytes += static_cast<long>(payload.Size());
      }
      ++clips;
      if (details.Eof()) break;
      details.Next();
    }
    const double walk = Since(start);

    start = std::chrono::steady_clock::now();
    stores.Close();
    const double close = Since(start);
    std::printf(
        "clips %ld\npayload_bytes %ld\ntext_bytes %ld\nopen_s %.3f\nwalk_s %.3f\nclose_s %.3f\n"
        "peak_rss_kb %ld\n",
        clips, payload_bytes, text_bytes, open, walk, close, PeakRssKb());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "migrate_phases: %s\n", e.what());
    return 1;
  }
  return 0;
}
