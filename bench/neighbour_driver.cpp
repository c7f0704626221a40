// A stand-in for Brevillon 4 beside a transfer: every 100 ms it saves one clip (one CLIPDATA
// row, category 2) in a short write transaction, waiting for the database with SQLite's usual
// busy handler (sqlite3_busy_timeout, 5 seconds), as a program that copies clips now and then
// does. It runs until SIGTERM or SIGINT, then prints one line:
//   writes N failed F worst-wait W worst-write X
// N writes made, F that failed (still busy after 5 seconds), W the longest wait for the write
// lock and X the longest whole write (wait, insert and commit), both in seconds.
// With a third argument "each", every write also prints a line "at T wait W write X" when it
// ends: T its start in seconds since the epoch, so that a script can pick the writes made while
// something else ran.
//   neighbour_driver DATABASE [interval-ms] [each]
// With --history it fills a category with a history of its own instead, as a user's long use of
// Brevillon 4 leaves it: CLIPS clips of BYTES bytes each (bytes that do not compress), each a
// CLIPDATA row in category CATID and a Blobs row linked to it, in transactions of 1,000 clips;
// their names differ from every generated version-3 clip's:
//   neighbour_driver --history DATABASE CATID CLIPS BYTES
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnStop(int) { g_stop = 1; }

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Fills the history (see above); false with a message on failure.
bool FillHistory(sqlite3* db, long cat_id, long clips, long bytes) {
  sqlite3_stmt* clip = nullptr;
  sqlite3_stmt* payload = nullptr;
  bool ok =
      sqlite3_prepare_v2(db,
                         "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, "
                         "HotkeyChars, HotkeyAction, Notes) VALUES (?, ?, ?, '2026-01-02 03:04', "
                         "'Brevillon 4', 'Image', '', '', 0, '')",
                         -1, &clip, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "INSERT INTO Blobs (item, CLIPID) VALUES (?, ?)", -1, &payload,
                         nullptr) == SQLITE_OK;
  std::string item(static_cast<std::size_t>(bytes), '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (long i = 0; ok && i < clips; ++i) {
    if (i % 1000 == 0) ok = Exec(db, "BEGIN");
    for (char& c : item) {  // xorshift: bytes that do not compress
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    const std::string name = "history " + std::to_string(i);
    const std::string size = std::to_string(bytes);
    sqlite3_bind_int64(clip, 1, cat_id);
    sqlite3_bind_text(clip, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(clip, 3, size.c_str(), -1, SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(clip) == SQLITE_DONE;
    sqlite3_reset(clip);
    sqlite3_bind_blob(payload, 1, item.data(), static_cast<int>(item.size()), SQLITE_STATIC);
    sqlite3_bind_int64(payload, 2, sqlite3_last_insert_rowid(db));
    ok = ok && sqlite3_step(payload) == SQLITE_DONE;
    sqlite3_reset(payload);
    if (ok && (i % 1000 == 999 || i == clips - 1)) ok = Exec(db, "COMMIT");
  }
  if (!ok) std::fprintf(stderr, "cannot fill the history: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(clip);
  sqlite3_finalize(payload);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--history") {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "cannot open %s\n", argv[2]);
      return 1;
    }
    const bool ok = FillHistory(db, std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5]));
    sqlite3_close(db);
    return ok ? 0 : 1;
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: neighbour_driver DATABASE [interval-ms] [each]\n"
                 "       neighbour_driver --history DATABASE CATID CLIPS BYTES\n");
    return 2;
  }
  const std::chrono::milliseconds interval(argc > 2 ? std::atoi(argv[2]) : 100);
  const bool each = argc > 3 && std::string(argv[3]) == "each";
  std::signal(SIGTERM, OnStop);
  std::signal(SIGINT, OnStop);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  using TClock = std::chrono::steady_clock;
  long writes = 0, failed = 0;
  double worst_wait = 0, worst_write = 0;
  auto next = TClock::now();
  while (!g_stop) {
    const auto start = TClock::now();
    bool ok = Exec(db, "BEGIN IMMEDIATE");
    const auto locked = TClock::now();
    ok =
        ok && Exec(db,
                   "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, HotkeyChars, "
                   "HotkeyAction, Notes) VALUES (2, 'copied', '5', '', '', 'Text', '', '', 0, '')");
    ok = ok && Exec(db, "COMMIT");
    const auto end = TClock::now();
    if (!ok) {
      Exec(db, "ROLLBACK");
      ++failed;
    }
    ++writes;
    if (each) {
      const auto since_epoch = std::chrono::system_clock::now().time_since_epoch() - (end - start);
      std::printf("at %.6f wait %.3f write %.3f\n",
                  std::chrono::duration<double>(since_epoch).count(),
                  std::chrono::duration<double>(locked - start).count(),
                  std::chrono::duration<double>(end - start).count());
    }
    worst_wait = std::max(worst_wait, std::chrono::duration<double>(locked - start).count());
    worst_write = std::max(worst_write, std::chrono::duration<double>(end - start).count());
    next += interval;
    const auto now = TClock::now();
    if (next < now) next = now;
    while (!g_stop && TClock::now() < next) {
      std::this_thread::sleep_for(
          std::min<TClock::duration>(next - TClock::now(), std::chrono::milliseconds(5)));
    }
  }
  sqlite3_close(db);
  std::printf("writes %ld failed %ld worst-wait %.3f worst-write %.3f\n", writes, failed,
              worst_wait, worst_write);
  return 0;
}
