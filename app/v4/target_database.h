// TTargetDatabase: the only access to the version-4 database (brevillon.db3), over one
// connection. It lists the categories and writes one CLIPDATA row per clip and one Blobs row
// per payload, linked to its clip. It also reads back what a run compares against: the text
// encoding, the rows and payloads of a category, the payloads linked to no clip, and rows and
// payloads by row id, in slices: short read transactions by row id ranges, paced like the
// writes (app/v4/target_reads.cpp), so that another program's commit never waits long for
// them; a stop asked for between two slices ends a read as ETargetDatabaseError::Interrupted.
// Reading never writes; a database opened with OpenMainReadOnly cannot be written at all. Values
// are always bound, never spliced into SQL. Failures raise ETargetDatabaseError with the messages
// below. CloseAll releases everything, may be called any number of times, never throws, and also
// runs from the destructor.
//
// Its parts, one file each: target_database.cpp the connection, the category list, the
// transactions and savepoints; target_reads.cpp the reads in slices; target_writes.cpp the
// writes; target_statements.h what those share; and the connection's TDatabasePacer
// (database_pacer.h), which alone decides when to wait, pause, try again or give up.
//
// Writing happens inside transactions that the caller opens with BeginTransaction and ends with
// CommitTransaction, so that a clip's three statements (its row, its payload, the link) commit
// together, whole clips sharing a commit: short transactions in the default mode, batches of
// up to kBatchClips clips in the fast transfer. The writing statements are prepared once, not
// per clip. RollbackTransaction undoes an open transaction entirely. Inside a transaction,
// BeginClip, EndClip and UndoClip mark one clip (a savepoint), so that a clip that fails can be
// taken out whole while the clips before it stay in the transaction.
//
// The connection waits for a database that another program (Brevillon 4) holds, before a
// statement fails with the engine's "database is locked". How long, and whether a refused
// commit is tried again, its pacer decides (app/v4/database_pacer.h): at most the busy timeout
// (kBusyTimeout unless the mode says otherwise), in steps of kBusyStep, the wait hook asked
// before each one (by default: the message pump of platform/message_pump.h, giving up on
// platform::StopRequested). A wait that gives up fails like one that lasted too long, as busy.
//
// Version 4's schema is not ours: triggers may skip a row silently (RAISE(IGNORE)), change it as
// it is taken, or add rows of their own. A row counts as written only when the engine says the
// statement added exactly one row, gave it a row id of its own, and the row reads back as it was
// written; a link counts only when it changed exactly the Blobs row just inserted. Otherwise the
// operation raises ERowNotTaken, and the caller takes the clip out whole (its savepoint).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/v4/category.h"
#include "app/v4/clip_row.h"
#include "app/v4/database_pacer.h"
#include "app/v4/target_errors.h"
#include "app/v4/write_mode.h"

struct sqlite3;
struct sqlite3_stmt;

inline constexpr const char* kTargetDatabaseName = "brevillon.db3";

// The database's path in a version-4 folder: the folder, the separator and the file name,
// the separator always added.
std::string TargetDatabasePath(const std::string& folder);

class TTargetDatabase {
 public:
  // The steps of a wait for a busy database.
  using TSleep = std::function<void(std::chrono::milliseconds)>;
  // Called before each step of a wait with the time waited so far in it (0 at its start);
  // false gives up at once.
  using TBusyHook = std::function<bool(std::chrono::milliseconds waited)>;

  TTargetDatabase();
  explicit TTargetDatabase(TSleep sleep);
  ~TTargetDatabase();
  TTargetDatabase(const TTargetDatabase&) = delete;
  TTargetDatabase& operator=(const TTargetDatabase&) = delete;

  // Replaces the wait hook with one that sees only the time waited (see above).
  void SetBusyHook(TBusyHook hook);
  // How long a statement waits for a busy database from now on (kBusyTimeout until set).
  void SetBusyTimeout(std::chrono::milliseconds timeout) { pacer_.SetBusyTimeout(timeout); }
  // How many waits for a busy database the connection has begun so far.
  std::int64_t BusyWaits() const { return pacer_.Waits(); }
  // What decides the waits, the tries again and the pauses of this connection.
  TDatabasePacer& Pacer() { return pacer_; }

  // Opens the connection (read-write, creating the file when missing). A failed open is not
  // reported here: the first statement on the connection fails instead.
  void OpenMain(const std::string& path);

  // Opens the connection read-only (the file must exist); nothing can be written.
  void OpenMainReadOnly(const std::string& path);

  // The database's text encoding as the engine names it: "UTF-8", "UTF-16le" or "UTF-16be".
  std::string TextEncoding();

  // Calls back with each CLIPDATA row of the category (its row id and its ten values, texts
  // byte for byte), in row id order.
  void ReadCategoryClips(std::int64_t cat_id,
                         const std::function<void(std::int64_t row_id, const TClipRow& row)>& each);
  // Calls back with each Blobs row linked to a CLIPDATA row of the category: the clip's row id
  // and the payload (nullopt for NULL), valid during the call only; and, when unlinked is given,
  // with each Blobs row whose CLIPID is NULL: its row id and its payload. One walk of the table;
  // returns the number of Blobs rows whose CLIPID is NULL.
  std::int64_t ReadCategoryPayloads(
      std::int64_t cat_id,
      const std::function<void(std::int64_t clip_id, std::optional<std::string_view> item)>& each,
      const std::function<void(std::int64_t blob_id, std::optional<std::string_view> item)>&
          unlinked = {});
  // Calls back once per row id given, in that order, with the row or nullptr when there is no
  // such row.
  void ReadClipRows(const std::vector<std::int64_t>& row_ids,
                    const std::function<void(std::int64_t row_id, const TClipRow* row)>& each);
  // The same for Blobs rows: found, the CLIPID (nullopt for NULL) and the payload (nullopt for
  // NULL), valid during the call only.
  void ReadPayloadRows(const std::vector<std::int64_t>& blob_ids,
                       const std::function<void(std::int64_t blob_id, bool found,
                                                std::optional<std::int64_t> clip_id,
                                                std::optional<std::string_view> item)>& each);

  // Appends one category (row id and name) per row of Categories in the engine's order; a NULL
  // name reads as empty. False, with nothing appended, when the query cannot be prepared or
  // any step of it fails: the list is whole or there is none.
  bool ListCategories(TCategoryList& categories);
  // After ListCategories failed: true when another program held the database all the time the
  // query waited for it.
  bool CategoriesBusy() const { return categories_busy_; }
  // After ListCategories failed: the engine's failure ("SQLite Error %d - %s"), of the
  // preparation or of a step.
  const std::string& CategoriesFailure() const { return categories_failure_; }

  // Inserts the row into CLIPDATA and returns its row id. Raises ERowNotTaken when the
  // statement added no row of its own (kRowRefused) or the row does not read back with the ten
  // values written (kRowChanged); the caller must then undo what the clip wrote.
  std::int64_t InsertClip(const TClipRow& row);

  // Inserts the payload (NULL when size is 0) into Blobs, then sets the new row's CLIPID to
  // clip_id, and returns the new row's id. The bytes are read in place, not copied. Raises
  // ERowNotTaken, as InsertClip, when the insert added no row of its own, when the link did not
  // change exactly that row, or when the row does not read back linked with these bytes.
  std::int64_t InsertPayload(const std::uint8_t* data, std::size_t size, std::int64_t clip_id);

  // Completing a clip an earlier run left half-written, inside the caller's transaction:
  // whether the CLIPDATA row row_id is still there without a payload. The scan found it without
  // one (ReadCategoryPayloads); this looks, by row id only, at the Blobs rows added since that
  // read that this connection did not write (all of them when there was no such read).
  bool ClipLacksPayload(std::int64_t row_id);
  // Whether the CLIPDATA row row_id is there with exactly these ten values (a row id lookup).
  bool ClipRowIs(std::int64_t row_id, const TClipRow& row);
  // Links the Blobs row blob_id to the CLIPDATA row clip_id only if it is still linked to no
  // clip and still holds exactly the given bytes (as the scan read them: a NULL as none); true
  // when it did, false when the row was taken or changed meanwhile (another program's now) and
  // nothing changed. A link that a rule of the schema then changes raises ERowNotTaken.
  bool ClaimUnlinkedPayload(std::int64_t blob_id, std::int64_t clip_id, const std::uint8_t* data,
                            std::size_t size);

  // Taking a run back (an undo), inside the caller's transaction, each by row id and each true
  // when it changed a row: deletes the CLIPDATA row; deletes the Blobs row only while its CLIPID
  // is clip_id (nullopt: NULL); sets the Blobs row's CLIPID back to NULL only while it is
  // clip_id.
  bool DeleteClipRow(std::int64_t row_id);
  bool DeletePayloadRow(std::int64_t blob_id, std::optional<std::int64_t> clip_id);
  bool UnlinkPayload(std::int64_t blob_id, std::int64_t clip_id);

  // Opens a write transaction (taking the write lock at once).
  void BeginTransaction();
  // Commits the open transaction. A commit that the database refused is tried again, the
  // transaction kept, only while the pacer's bound for the wait is not used up. When the
  // commit fails, the transaction is rolled back, so none of its rows stay, and the failure is
  // raised.
  void CommitTransaction();
  // The counter that changes when another connection commits (PRAGMA data_version); inside a
  // transaction, it is the one of the transaction's start.
  std::int64_t DataVersion();
  // One clip inside the open transaction: BeginClip before its statements, EndClip after them;
  // UndoClip after a failure takes out what the clip wrote, if the transaction is still open
  // (when that fails, it rolls back the whole transaction), and never throws.
  void BeginClip();
  void EndClip();
  void UndoClip() noexcept;
  // Rolls back the open transaction, if any; never throws.
  void RollbackTransaction() noexcept;
  bool InTransaction() const;

  // Rolls back an open transaction and closes the connection; results are ignored.
  void CloseAll() noexcept;

 private:
  // Finalizes its statement when it goes out of scope, whatever happened meanwhile.
  struct TStatement {
    sqlite3_stmt* handle = nullptr;
    TStatement() = default;
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    ~TStatement();
  };

  void RequireMain() const;
  // Runs one statement without parameters.
  void Execute(const char* sql);

  // SQLite's busy handler: one step of a wait, as the pacer decides.
  static int OnBusy(void* self, int count) noexcept;
  // The write transaction has ended (committed or rolled back).
  void EndedTransaction();
  void WatchBusy(sqlite3* db);
  // Runs a statement without parameters that is kept prepared in kept.
  void ExecuteKept(sqlite3_stmt*& kept, const char* sql);
  // Steps a writing statement to its end and raises ERowNotTaken (kRowRefused) unless it
  // changed exactly one row itself, and, for an INSERT, gave that row an id of its own (not the
  // previous insert's). Returns the connection's last insert row id.
  std::int64_t StepOneRow(sqlite3_stmt* stmt, bool insert);
  // Raises ERowNotTaken (kRowChanged) unless the Blobs row blob_id is linked to clip_id and
  // holds exactly the given bytes.
  void RequirePayloadRow(std::int64_t blob_id, std::int64_t clip_id, const std::uint8_t* data,
                         std::size_t size);

  // A statement on the connection; failures raise ETargetDatabaseError.
  void Prepare(TStatement& stmt, const char* sql);
  // True for a row, false at the end.
  bool Step(TStatement& stmt);
  // One short read transaction of the sliced reads (app/v4/target_reads.cpp).
  class TReadSlice;
  // Runs sql in slices: ?1 the first row id of the slice, ?2 second, ?3 third (when the
  // statement has them); its rows in row id order,
  // the row id first. Calls back with the statement on each row.
  void ReadSliced(const char* sql, std::int64_t second, std::int64_t third,
                  const std::function<void(sqlite3_stmt*)>& each);
  // Runs the statement sql (one parameter, the id) for each id, in slices, and calls back with
  // the id and the statement on its row, or null when there is none.
  void LookUpEach(const char* sql, const std::vector<std::int64_t>& ids,
                  const std::function<void(std::int64_t, sqlite3_stmt*)>& each);

  // Notes a Blobs row this connection inserted.
  void NoteOwnPayload(std::int64_t blob_id);

  sqlite3* main_ = nullptr;
  // The last Blobs row id when the category's payloads were read, and the ranges of Blobs row
  // ids this connection inserted (first to last), for ClipLacksPayload.
  std::optional<std::int64_t> payloads_seen_until_;
  std::map<std::int64_t, std::int64_t> own_payloads_;
  // The statements that writing prepares once (finalized by CloseAll).
  struct {
    sqlite3_stmt* Clip = nullptr;
    sqlite3_stmt* Payload = nullptr;
    sqlite3_stmt* Link = nullptr;
    sqlite3_stmt* Savepoint = nullptr;
    sqlite3_stmt* Release = nullptr;
    sqlite3_stmt* Undo = nullptr;
    sqlite3_stmt* DataVersion = nullptr;
    sqlite3_stmt* ClipById = nullptr;
    sqlite3_stmt* PayloadById = nullptr;
  } kept_;
  int main_open_result_ = 0;
  TDatabasePacer pacer_;
  bool categories_busy_ = false;
  std::string categories_failure_;
};
