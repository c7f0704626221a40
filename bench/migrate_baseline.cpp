// Baseline of the migration ratio scripts: the statements of a transfer run with nothing
// else, for the generated clips of brevillon-make-sample --clips N (the same rows and
// payloads, generated one clip at a time).
//   migrate_baseline DATABASE CLIPS PAYLOAD_SIZE [--batched[=CLIPS_PER_BATCH]]
// By default it runs what the default transfer ran before each clip became one transaction:
// per clip the CLIPDATA insert on the main connection, the Blobs insert on a second connection
// and the link update on the main one, each prepared anew, stepped to its end (and so committed
// by itself) and finalized. With --batched it is one connection, the three statements prepared
// once and reused, inside transactions of 1,000 clips (the limit of a fast transfer) or of the
// number given (--batched=1: what the default transfer runs now, a transaction per clip).

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/run/clip_mapping.h"
#include "app/sample/sample_data.h"

namespace {

constexpr const char* kInsertClip =
    "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, HotkeyChars, "
    "HotkeyAction, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertPayload = "INSERT INTO Blobs (item) VALUES (?)";
constexpr const char* kLink = "UPDATE BLOBS SET CLIPID=? WHERE ROWID=?";
constexpr int kBatchClips = 1000;

[[noreturn]] void Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "migrate_baseline: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no handle");
  std::exit(1);
}

void Step(sqlite3* db, sqlite3_stmt* stmt, const char* what) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Fail(db, what);
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail(db, "prepare");
  return stmt;
}

void Execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

void BindRow(sqlite3_stmt* insert, const TClipRow& row) {
  int index = 1;
  sqlite3_bind_int64(insert, index++, row.CatID);
  for (const std::string* text :
       {&row.Name, &row.Size, &row.Date, &row.Window, &row.Type, &row.URL, &row.HotkeyChars}) {
    sqlite3_bind_text64(insert, index++, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  sqlite3_bind_int64(insert, index++, row.HotkeyAction);
  sqlite3_bind_text64(insert, index, row.Notes.data(), row.Notes.size(), SQLITE_STATIC,
                      SQLITE_UTF8);
}

void BindPayload(sqlite3_stmt* blob, const std::string& bytes) {
  sqlite3_bind_blob64(blob, 1, bytes.empty() ? nullptr : bytes.data(), bytes.size(), SQLITE_STATIC);
}

TClipRow RowOf(const TSampleClip& clip) {
  std::optional<std::string_view> hotkey, note;
  if (clip.Hotkey) hotkey = *clip.Hotkey;
  if (clip.Note) note = *clip.Note;
  return BuildClipRow(1, clip.Details, hotkey, note);
}

// Each statement commits by itself, on two connections, as the default transfer wrote before.
void WriteOneByOne(const std::string& path, sqlite3* main_db, int count, std::size_t size) {
  sqlite3* payload_db = nullptr;
  for (int i = 1; i <= count; ++i) {
    const TSampleClip clip = GeneratedClip(i, size);
    const TClipRow row = RowOf(clip);
    sqlite3_stmt* insert = Prepare(main_db, kInsertClip);
    BindRow(insert, row);
    Step(main_db, insert, "insert clip");
    sqlite3_finalize(insert);
    const sqlite3_int64 clip_id = sqlite3_last_insert_rowid(main_db);
    if (!clip.Payload) continue;

    if (payload_db == nullptr &&
        sqlite3_open_v2(path.c_str(), &payload_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      Fail(payload_db, "open payload connection");
    }
    sqlite3_stmt* blob = Prepare(payload_db, kInsertPayload);
    BindPayload(blob, *clip.Payload);
    Step(payload_db, blob, "insert payload");
    const std::string link =
        "UPDATE BLOBS SET CLIPID=" + std::to_string(clip_id) +
        " WHERE ROWID=" + std::to_string(sqlite3_last_insert_rowid(payload_db));
    sqlite3_stmt* update = Prepare(main_db, link.c_str());
    Step(main_db, update, "link");
    sqlite3_finalize(update);
    sqlite3_finalize(blob);
  }
  sqlite3_close(payload_db);
}

// One connection, statements prepared once, a commit per batch_clips clips.
void WriteInBatches(sqlite3* db, int count, std::size_t size, int batch_clips) {
  sqlite3_stmt* insert = Prepare(db, kInsertClip);
  sqlite3_stmt* blob = Prepare(db, kInsertPayload);
  sqlite3_stmt* link = Prepare(db, kLink);
  for (int i = 1; i <= count; ++i) {
    if ((i - 1) % batch_clips == 0) Execute(db, "BEGIN IMMEDIATE");
    const TSampleClip clip = GeneratedClip(i, size);
    const TClipRow row = RowOf(clip);
    BindRow(insert, row);
    Step(db, insert, "insert clip");
    sqlite3_reset(insert);
    const sqlite3_int64 clip_id = sqlite3_last_insert_rowid(db);
    if (clip.Payload) {
      BindPayload(blob, *clip.Payload);
      Step(db, blob, "insert payload");
      sqlite3_reset(blob);
      sqlite3_bind_int64(link, 1, clip_id);
      sqlite3_bind_int64(link, 2, sqlite3_last_insert_rowid(db));
      Step(db, link, "link");
      sqlite3_reset(link);
    }
    if (i % batch_clips == 0 || i == count) Execute(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(blob);
  sqlite3_finalize(link);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 5 ? argv[4] : "";
  const bool batched = mode.starts_with("--batched");
  int batch_clips = kBatchClips;
  if (mode.starts_with("--batched=")) batch_clips = std::atoi(argv[4] + 10);
  if ((argc != 4 && !batched) || batch_clips < 1) {
    std::fprintf(stderr,
                 "usage: migrate_baseline DATABASE CLIPS PAYLOAD_SIZE [--batched[=CLIPS]]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int count = std::atoi(argv[2]);
  const auto size = static_cast<std::size_t>(std::atol(argv[3]));

  sqlite3* main_db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &main_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    Fail(main_db, "open");
  }
  if (batched) {
    WriteInBatches(main_db, count, size, batch_clips);
  } else {
    WriteOneByOne(path, main_db, count, size);
  }
  sqlite3_close(main_db);
  std::printf("%d clips\n", count);
  return 0;
}
