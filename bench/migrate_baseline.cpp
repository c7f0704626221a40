// Baseline of migrate_ratio.sh: the statements of a transfer run with nothing else. For the
// generated clips of brevillon-make-sample --clips N (the same rows and payloads), it runs on
// the database what the transfer runs: per clip the CLIPDATA insert on the main connection,
// the Blobs insert on a second connection and the link update on the main one, each prepared
// anew, stepped to its end (and so committed by itself) and finalized.
//   migrate_baseline DATABASE CLIPS PAYLOAD_SIZE

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clip_record.h"
#include "app/sample/sample_data.h"

namespace {

constexpr const char* kInsertClip =
    "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, HotkeyChars, "
    "HotkeyAction, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertPayload = "INSERT INTO Blobs (item) VALUES (?)";

[[noreturn]] void Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "migrate_baseline: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no handle");
  std::exit(1);
}

void Step(sqlite3* db, sqlite3_stmt* stmt, const char* what) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Fail(db, what);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: migrate_baseline DATABASE CLIPS PAYLOAD_SIZE\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::vector<TSampleClip> clips =
      GeneratedClips(std::atoi(argv[2]), static_cast<std::size_t>(std::atol(argv[3])));

  sqlite3* main_db = nullptr;
  sqlite3* payload_db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &main_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    Fail(main_db, "open");
  }
  for (const TSampleClip& clip : clips) {
    std::optional<std::string_view> hotkey, note;
    if (clip.Hotkey) hotkey = *clip.Hotkey;
    if (clip.Note) note = *clip.Note;
    const TClipRow row = BuildClipRow(1, clip.Details, hotkey, note);

    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(main_db, kInsertClip, -1, &insert, nullptr) != SQLITE_OK) {
      Fail(main_db, "prepare");
    }
    int index = 1;
    sqlite3_bind_int64(insert, index++, row.CatID);
    for (const std::string* text :
         {&row.Name, &row.Size, &row.Date, &row.Window, &row.Type, &row.URL, &row.HotkeyChars}) {
      sqlite3_bind_text64(insert, index++, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    sqlite3_bind_int64(insert, index++, row.HotkeyAction);
    sqlite3_bind_text64(insert, index, row.Notes.data(), row.Notes.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    Step(main_db, insert, "insert clip");
    sqlite3_finalize(insert);
    const sqlite3_int64 clip_id = sqlite3_last_insert_rowid(main_db);
    if (!clip.Payload) continue;

    if (payload_db == nullptr &&
        sqlite3_open_v2(path.c_str(), &payload_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      Fail(payload_db, "open payload connection");
    }
    sqlite3_stmt* blob = nullptr;
    if (sqlite3_prepare_v2(payload_db, kInsertPayload, -1, &blob, nullptr) != SQLITE_OK) {
      Fail(payload_db, "prepare payload");
    }
    const std::string& bytes = *clip.Payload;
    sqlite3_bind_blob64(blob, 1, bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                        SQLITE_STATIC);
    Step(payload_db, blob, "insert payload");
    const std::string link =
        "UPDATE BLOBS SET CLIPID=" + std::to_string(clip_id) +
        " WHERE ROWID=" + std::to_string(sqlite3_last_insert_rowid(payload_db));
    sqlite3_stmt* update = nullptr;
    if (sqlite3_prepare_v2(main_db, link.c_str(), -1, &update, nullptr) != SQLITE_OK) {
      Fail(main_db, "prepare link");
    }
    Step(main_db, update, "link");
    sqlite3_finalize(update);
    sqlite3_finalize(blob);
  }
  sqlite3_close(main_db);
  sqlite3_close(payload_db);
  std::printf("%zu clips\n", clips.size());
  return 0;
}
