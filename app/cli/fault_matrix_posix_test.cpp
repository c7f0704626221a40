// The fault matrix of brevillon-transfer-cli (tests/support/fault_matrix.h), each cell made for
// real on a sample: a file or folder missing, of the wrong kind, unreadable, on a read-only or
// full drive, of another format, held by another program, with a path too long. Each message
// must start as the matrix says, name the file or folder by its full path, give the reason in
// plain words and the next step, and end with the matrix's exit status; a refused run writes
// nothing into the database and leaves the version-3 files as they were (bytes and times).
// Drives that are full or read-only are small tmpfs mounts (root only); a file the user cannot
// read is shown as an unprivileged user (setpriv, when the tests run as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/run/setup_checks.h"
#include "app/sample/sample_v4.h"
#include "app/v4/database_fault.h"
#include "app/v4/target_database.h"
#include "platform/run_lock.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/cli_samples.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The user and group id given to chown and to setpriv when a cell runs unprivileged.
constexpr uid_t kNobody = 65534;

// How one cell is made and what its message must say besides the matrix's words.
struct TFaultRun {
  // {v3} and {v4} in any argument are replaced by Fill just before the run. Cells whose folder is
  // not the sample's overwrite args[1] (the --v3 value) or args[3] (the --v4 value) instead.
  std::vector<std::string> args;             // after the program's name; {v3} {v4} filled in
  std::string named;                         // the full path the message must name
  std::string reason;                        // words of the reason
  bool as_user = false;                      // run unprivileged (a file root could read anyway)
  std::map<std::string, std::string> env{};  // set for the run
  bool v3_changes = false;  // the version-3 files may be rewritten (the run went on)
  std::string watch{};      // a folder whose files must stay as they were ("": {v3})
};

// Holds what a cell needs beyond the sample for the length of its run.
struct TCellHold {
  // Drives, locks and the second sample are kept here so they last through the cell's check; the
  // hold is a local of each pass in CheckProgram.
  std::vector<std::unique_ptr<TSmallFileSystem>> drives;
  std::optional<TDataDirSetting> setting;
  std::vector<std::unique_ptr<platform::TRunLock>> locks;
  std::optional<TTestDir> other;  // a second sample's folder
  // -1 means no file is held; the destructor closes it, which also drops any flock taken on it.
  int held_fd = -1;
  sqlite3* held_db = nullptr;  // a connection in a transaction, as Brevillon 4 holds one
  // Rolls back before closing, so the held transaction leaves nothing in the sample's database.
  ~TCellHold() {
    if (held_fd >= 0) ::close(held_fd);
    if (held_db != nullptr) {
      sqlite3_exec(held_db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(held_db);
    }
  }
};

using TMake = std::function<std::optional<TFaultRun>(TSample&, TCellHold&)>;

// The common transfer command: args[1] is the --v3 value and args[3] the --v4 value, which some
// cells replace.
const std::vector<std::string> kRun = {"--v3",          "{v3}", "--v4",   "{v4}",
                                       "--category-id", "1",    "--quiet"};

// kRun with extra arguments appended after it.
std::vector<std::string> RunWith(std::vector<std::string> extra) {
  std::vector<std::string> args = kRun;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A tmpfs holding a copy of folder's files; nullptr when none can be mounted.
std::unique_ptr<TSmallFileSystem> DriveWithCopyOf(const std::string& folder, int kilobytes) {
  // Returns nullptr when the mount failed, which callers turn into a skipped cell.
  auto drive = std::make_unique<TSmallFileSystem>(kilobytes);
  if (!drive->Mounted()) return nullptr;
  // Copies each entry of the folder's top level, folders recursively, so the drive holds the same
  // names.
  for (const auto& entry : fs::directory_iterator(folder)) {
    fs::copy(entry.path(), drive->File(entry.path().filename().string()),
             fs::copy_options::recursive);
  }
  return drive;
}

// Fills the drive until it is full.
void FillUp(const TSmallFileSystem& drive) {
  const int fd = ::open(drive.File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string block(4096, 'x');
  // Writes 4096-byte blocks until write returns 0 or an error, which on the filled tmpfs means no
  // room is left.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// A file made unreadable for the user the program runs as.
void MakeUnreadable(const std::string& path) { ::chmod(path.c_str(), 0); }

std::string Deep(const TSample& sample) {
  // Nested folders whose full path is over 512 characters (each name within the system's limit).
  std::string folder = sample.dir.Path();
  while (folder.size() <= kDatabasePathLimit) folder += "/" + std::string(120, 'd');
  // With the path past kDatabasePathLimit, the sample database is copied in, so the folder and the
  // file exist and only the length is at fault.
  fs::create_directories(folder);
  fs::copy_file(sample.db, TargetDatabasePath(folder));
  return folder;
}

// A folder path longer than the system allows: names of 200 characters each (within the limit
// of a name) until the whole is over 4096, Linux's limit of a path.
std::string TooLong(const TSample& sample) {
  // E.g. a start of 40 characters grows by 201 per name until it passes 4096. The folder is never
  // created; the program only gets the path.
  std::string folder = sample.dir.Path();
  while (folder.size() <= 4096) folder += "/" + std::string(200, 'p');
  return folder;
}

// Begins a transaction of kind ("IMMEDIATE": Brevillon 4 writing, others may still read;
// "EXCLUSIVE": nobody else may even read) on the database and holds it.
bool HoldDatabase(const std::string& db, const char* kind, TCellHold& hold) {
  // The connection is stored in the hold before BEGIN, so the destructor closes it even when BEGIN
  // fails; false makes the cell skipped.
  if (sqlite3_open_v2(db.c_str(), &hold.held_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return false;
  }
  return sqlite3_exec(hold.held_db, (std::string("BEGIN ") + kind).c_str(), nullptr, nullptr,
                      nullptr) == SQLITE_OK;
}

// Replaces whatever is at path, file or folder, with a file holding text and returns the path, so
// a cell can make and name it in one call.
std::string TextFile(const std::string& path, const std::string& text) {
  fs::remove_all(path);
  WriteFileBytes(path, text);
  return path;
}

// Each key is a (file or folder, fault) pair as the matrix names it. Each lambda changes the fresh
// sample to show that fault and returns how to run the program and what the message must name. It
// returns nullopt when this machine cannot make the cell.
std::map<std::pair<std::string_view, std::string_view>, TMake> CliCells() {
  std::map<std::pair<std::string_view, std::string_view>, TMake> m;
  // qdb gives the full path of a named data file in the sample's version-3 folder.
  auto qdb = [](const TSample& s, const char* name) { return DataFilePath(s.v3, name); };
  // The folder itself is removed, so the message names the folder, not a file in it.
  m[{"version-3 folder", "missing"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    fs::remove_all(s.v3);
    return TFaultRun{kRun, s.v3, "there is no folder of that name"};
  };
  m[{"version-3 folder", "a file, not a folder"}] = [](TSample& s,
                                                       TCellHold&) -> std::optional<TFaultRun> {
    fs::remove_all(s.v3);
    TextFile(s.v3, "not a folder");
    return TFaultRun{kRun, s.v3, "is a file, not a folder"};
  };
  // The folder comes from a DataDir setting in the sample's config, not from the command line. The
  // run lists categories with no --v3, and the message must say where the setting came from.
  m[{"version-3 folder", "from DataDir, missing"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    const std::string gone = s.dir.File("gone");
    hold.setting.emplace(s.config, gone);
    return TFaultRun{{"--list-categories"}, gone, "comes from the DataDir setting (" + s.config};
  };
  m[{"version-3 folder", "path too long"}] = [](TSample& s,
                                                TCellHold&) -> std::optional<TFaultRun> {
    const std::string folder = TooLong(s);
    TFaultRun run{RunWith({}), folder, "its path is too long for the system"};
    // The folder replaces the --v3 value; it is never created.
    run.args[1] = folder;
    return run;
  };
  m[{"version-3 folder", "not writable (read-only medium)"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    auto drive = DriveWithCopyOf(s.v3, 1024);
    // Both the mount and the remount to read-only need rights the test may lack; without them the
    // cell is skipped.
    if (!drive || !drive->RemountReadOnly()) return std::nullopt;
    TFaultRun run{RunWith({}), drive->Path(), "cannot be written (Read-only file system)"};
    run.args[1] = drive->Path();
    hold.drives.push_back(std::move(drive));
    return run;
  };
  m[{"version-3 folder", "drive full when the files are rewritten"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    // The drive is filled after the copy, so the files can still be read and only writing them
    // back fails. watch points at the drive's copy, which must stay as it was.
    auto drive = DriveWithCopyOf(s.v3, 256);
    if (!drive) return std::nullopt;
    FillUp(*drive);
    TFaultRun run{RunWith({}), drive->Path(), "The drive is full"};
    run.args[1] = drive->Path();
    run.watch = drive->Path();
    hold.drives.push_back(std::move(drive));
    return run;
  };
  // A missing required file is reported against the folder, so named is the folder and the reason
  // names the file.
  m[{"brevillon.qdb", "missing"}] = [qdb](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(qdb(s, "brevillon.qdb"));
    return TFaultRun{kRun, s.v3, "Missing: brevillon.qdb"};
  };
  m[{"brevillon.qdb", "a folder, not a file"}] = [qdb](TSample& s,
                                                       TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(qdb(s, "brevillon.qdb"));
    fs::create_directory(qdb(s, "brevillon.qdb"));
    return TFaultRun{kRun, qdb(s, "brevillon.qdb"), "is a folder, where the file belongs"};
  };
  // Three files share the unreadable cell, each lambda capturing its own name.
  for (const char* name : {"brevillon.qdb", "clipdata.qdb", "notes.qdb"}) {
    m[{name, "not readable"}] = [qdb, name](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
      MakeUnreadable(qdb(s, name));
      TFaultRun run{kRun, qdb(s, name), "permission denied"};
      // Root reads a file whatever its mode, so the run must be unprivileged to meet the
      // permission error.
      run.as_user = true;
      return run;
    };
  }
  m[{"brevillon.qdb", "not a QDB file"}] = [qdb](TSample& s,
                                                 TCellHold&) -> std::optional<TFaultRun> {
    TextFile(qdb(s, "brevillon.qdb"), "These are my notes, not a QDB file.\n");
    return TFaultRun{kRun, qdb(s, "brevillon.qdb"), "is corrupt"};
  };
  m[{"brevillon.qdb", "held by another program"}] =
      [qdb](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    // The file is held with a non-blocking exclusive flock; if that cannot be taken, the cell is
    // skipped. The descriptor stays open in the hold, so the lock lasts through the run.
    hold.held_fd = ::open(qdb(s, "brevillon.qdb").c_str(), O_RDONLY);
    if (::flock(hold.held_fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return TFaultRun{kRun, qdb(s, "brevillon.qdb"), "seems to be in use by another program"};
  };
  m[{"clipdata.qdb", "missing"}] = [qdb](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(qdb(s, "clipdata.qdb"));
    return TFaultRun{kRun, s.v3, "Missing: clipdata.qdb"};
  };
  m[{"clipdata.qdb", "not a QDB file"}] = [qdb](TSample& s,
                                                TCellHold&) -> std::optional<TFaultRun> {
    TextFile(qdb(s, "clipdata.qdb"), "QDB?");
    return TFaultRun{kRun, qdb(s, "clipdata.qdb"), "is corrupt"};
  };
  // These files may be missing: the run goes on and creates an empty one, so the version-3 files
  // are allowed to change.
  for (const char* name : {"notes.qdb", "hotkeys.qdb"}) {
    m[{name, "missing"}] = [qdb, name](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
      fs::remove(qdb(s, name));
      TFaultRun run{kRun, qdb(s, name), "an empty " + qdb(s, name) + " was created"};
      run.v3_changes = true;
      return run;
    };
  }
  m[{"notes.qdb", "a folder, not a file"}] = [qdb](TSample& s,
                                                   TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(qdb(s, "notes.qdb"));
    fs::create_directory(qdb(s, "notes.qdb"));
    return TFaultRun{kRun, qdb(s, "notes.qdb"), "it is a folder, where a file belongs"};
  };
  m[{"version-4 folder", "missing"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    fs::remove_all(s.v4);
    return TFaultRun{kRun, s.v4, "there is no folder of that name"};
  };
  m[{"version-4 folder", "a file, not a folder"}] = [](TSample& s,
                                                       TCellHold&) -> std::optional<TFaultRun> {
    fs::remove_all(s.v4);
    TextFile(s.v4, "not a folder");
    return TFaultRun{kRun, s.v4, "is a file, not a folder"};
  };
  m[{"version-4 folder", "path too long"}] = [](TSample& s,
                                                TCellHold&) -> std::optional<TFaultRun> {
    // One name longer than a name may be (255 bytes).
    const std::string folder = s.dir.File(std::string(300, 'n'));
    TFaultRun run{RunWith({}), folder, "its path is too long for the system"};
    // The over-long name replaces the --v4 value.
    run.args[3] = folder;
    return run;
  };
  m[{"version-4 folder", "not writable (read-only medium)"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    auto drive = DriveWithCopyOf(s.v4, 1024);
    if (!drive || !drive->RemountReadOnly()) return std::nullopt;
    TFaultRun run{RunWith({}), drive->Path(), "cannot be written (Read-only file system)"};
    run.args[3] = drive->Path();
    hold.drives.push_back(std::move(drive));
    return run;
  };
  m[{"brevillon.db3", "missing"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(s.db);
    return TFaultRun{kRun, s.v4, "Missing: brevillon.db3"};
  };
  m[{"brevillon.db3", "a folder, not a file"}] = [](TSample& s,
                                                    TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(s.db);
    fs::create_directory(s.db);
    return TFaultRun{kRun, s.db, "is a folder, where the file belongs"};
  };
  m[{"brevillon.db3", "not readable"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    MakeUnreadable(s.db);
    // This cell lists categories instead of transferring, so reading the database is what fails.
    TFaultRun run{{"--v3", "{v3}", "--v4", "{v4}", "--list-categories"},
                  s.db,
                  "cannot be read: permission denied"};
    run.as_user = true;
    return run;
  };
  m[{"brevillon.db3", "a text file"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    TextFile(s.db, "version 4 keeps its clips here, it said\n");
    return TFaultRun{kRun, s.db, "is not a database"};
  };
  m[{"brevillon.db3", "an empty file"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    TextFile(s.db, "");
    return TFaultRun{kRun, s.db, "is an empty file"};
  };
  m[{"brevillon.db3", "no Categories table"}] = [](TSample& s,
                                                   TCellHold&) -> std::optional<TFaultRun> {
    // Dropping the table makes the program meet SQLite's own "no such table" text, which the
    // message must carry.
    ExecSampleSql(s.db, "DROP TABLE Categories");
    return TFaultRun{kRun, s.db, "no such table: Categories"};
  };
  m[{"brevillon.db3", "no Blobs table (another version)"}] =
      [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    ExecSampleSql(s.db, "DROP TABLE Blobs");
    return TFaultRun{kRun, s.db, "no such table: Blobs"};
  };
  m[{"brevillon.db3", "UTF-16 text"}] = [](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    fs::remove(s.db);
    // The database is made again with UTF-16le text, the encoding the message must name.
    CreateSampleV4(s.db, {"General"}, "UTF-16le");
    return TFaultRun{kRun, s.db, "keeps its text as UTF-16le"};
  };
  m[{"brevillon.db3", "path over 512 characters"}] = [](TSample& s,
                                                        TCellHold&) -> std::optional<TFaultRun> {
    // The deep folder replaces the --v4 value, and the message must name the database file inside
    // it.
    const std::string folder = Deep(s);
    TFaultRun run{RunWith({}), TargetDatabasePath(folder), "longer than the 512"};
    run.args[3] = folder;
    return run;
  };
  m[{"brevillon.db3", "held by Brevillon 4 (writing)"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    // An IMMEDIATE transaction still lets others read, so the program can open the database but
    // cannot write while it waits.
    if (!HoldDatabase(s.db, "IMMEDIATE", hold)) return std::nullopt;
    return TFaultRun{kRun, s.db,
                     "most likely Brevillon 4, is using the database and did not let go of it "
                     "while the transfer waited. Nothing was written."};
  };
  m[{"brevillon.db3", "held by Brevillon 4 (locked, not even readable)"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    // An EXCLUSIVE transaction stops reading too, so the message must quote SQLite's locked error
    // with the database's path.
    if (!HoldDatabase(s.db, "EXCLUSIVE", hold)) return std::nullopt;
    return TFaultRun{kRun, s.db,
                     "most likely Brevillon 4, is using the database " + s.db +
                         " and did not let go of it (SQLite Error 5 - database is locked). "
                         "Nothing was written."};
  };
  m[{"lock file of the version-3 folder", "held by another transfer"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    // A lock taken in the test's own process stands for another transfer; the program, a separate
    // process, finds the lock file of the version-3 folder taken.
    hold.locks.push_back(std::make_unique<platform::TRunLock>());
    if (hold.locks.back()->LockOwnFile(DataFilePath(s.v3, kRunLockFileName)) !=
        platform::TLockResult::kTaken) {
      return std::nullopt;
    }
    return TFaultRun{kRun, s.v3, "only one transfer at a time"};
  };
  m[{"lock file of the database", "held by another transfer"}] =
      [](TSample& s, TCellHold& hold) -> std::optional<TFaultRun> {
    hold.locks.push_back(std::make_unique<platform::TRunLock>());
    // The same for the database's lock file, which the message names by the database path.
    if (hold.locks.back()->LockOwnFile(DatabaseLockPath(s.v4)) != platform::TLockResult::kTaken) {
      return std::nullopt;
    }
    return TFaultRun{kRun, s.db, "only one transfer at a time"};
  };
  m[{"temporary folder", "missing (TMPDIR)"}] = [](TSample& s,
                                                   TCellHold&) -> std::optional<TFaultRun> {
    // TMPDIR is set only for the program's run and points at a folder that does not exist.
    const std::string gone = s.dir.File("no-temp");
    TFaultRun run{kRun, gone, "there is no folder of that name"};
    run.env["TMPDIR"] = gone;
    return run;
  };
  m[{"temporary folder", "read-only medium"}] = [](TSample&,
                                                   TCellHold& hold) -> std::optional<TFaultRun> {
    // An empty drive made read-only, so nothing can be created under TMPDIR.
    auto drive = std::make_unique<TSmallFileSystem>(256);
    if (!drive->Mounted() || !drive->RemountReadOnly()) return std::nullopt;
    TFaultRun run{kRun, drive->Path(), "read-only file system"};
    run.env["TMPDIR"] = drive->Path();
    hold.drives.push_back(std::move(drive));
    return run;
  };
  m[{"temporary folder", "drive full"}] = [](TSample&,
                                             TCellHold& hold) -> std::optional<TFaultRun> {
    auto drive = std::make_unique<TSmallFileSystem>(64);
    if (!drive->Mounted()) return std::nullopt;
    // A new folder and an empty lock file take no room of their own; the work copy does.
    FillUp(*drive);
    TFaultRun run{kRun, drive->Path(), "The drive is full: the work file"};
    run.env["TMPDIR"] = drive->Path();
    hold.drives.push_back(std::move(drive));
    return run;
  };
  // protect makes a second sample in hold.other whose brevillon.qdb needs a password. s is not
  // used, and these cells pass that sample's folders directly instead of {v3} and {v4}.
  auto protect = [](TSample& s, TCellHold& hold) {
    // A sample whose brevillon.qdb is protected with "Qx1", in a folder of its own.
    (void)s;
    hold.other.emplace();
    return MakeProtectedSample(*hold.other, {{"brevillon.qdb", "Qx1"}});
  };
  m[{"password file", "missing"}] = [protect](TSample& s,
                                              TCellHold& hold) -> std::optional<TFaultRun> {
    const TProtectedSample p = protect(s, hold);
    const std::string file = s.dir.File("no-password");
    TFaultRun run{
        {"--v3", p.v3, "--v4", p.v4, "--category-id", "1", "--quiet", "--password-file", file},
        file,
        "No such file or directory"};
    return run;
  };
  m[{"password file", "UTF-16 text"}] = [protect](TSample& s,
                                                  TCellHold& hold) -> std::optional<TFaultRun> {
    const TProtectedSample p = protect(s, hold);
    const std::string file = s.dir.File("password");
    // Writes the ten bytes as given; the length is passed because the bytes include zeros, where a
    // C string would end.
    WriteFileBytes(file, std::string("\xFF\xFEQ\0x\0"
                                     "1\0\n\0",
                                     10));
    return TFaultRun{
        {"--v3", p.v3, "--v4", p.v4, "--category-id", "1", "--quiet", "--password-file", file},
        file,
        "is UTF-16 text"};
  };
  m[{"password file", "wrong password"}] = [protect](TSample& s,
                                                     TCellHold& hold) -> std::optional<TFaultRun> {
    const TProtectedSample p = protect(s, hold);
    const std::string file = s.dir.File("password");
    // A password that does not open the protected file, in a file readable by its owner only.
    WriteFileBytes(file, "Zz9\n");
    ::chmod(file.c_str(), 0600);
    return TFaultRun{
        {"--v3", p.v3, "--v4", p.v4, "--category-id", "1", "--quiet", "--password-file", file},
        file,
        "does not open it"};
  };
  return m;
}

// The version-3 files' contents (as a hash, so that a difference prints short) and
// modification times.
std::map<std::string, std::pair<std::size_t, std::int64_t>> Files(const std::string& v3) {
  // Only regular files directly in the folder count; a missing folder gives an empty map, so
  // before and after still compare.
  std::map<std::string, std::pair<std::size_t, std::int64_t>> files;
  std::error_code ec;
  if (!fs::is_directory(v3, ec)) return files;
  for (const auto& entry : fs::directory_iterator(v3)) {
    if (!entry.is_regular_file()) continue;
    // Each file maps to the hash of its bytes and its modification time, so either change makes
    // the maps differ.
    files[entry.path().filename().string()] = {
        std::hash<std::string>()(ReadFileBytes(entry.path().string())),
        static_cast<std::int64_t>(entry.last_write_time().time_since_epoch().count())};
  }
  return files;
}

// CLIPDATA's rows, or -1 when the file is no database with that table.
std::int64_t ClipRows(const std::string& db) {
  // Stays -1 when the open, the prepare or the step fails, e.g. a text file or no CLIPDATA table.
  // The statement and handle are released on every path.
  sqlite3* handle = nullptr;
  std::int64_t rows = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT count(*) FROM CLIPDATA", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      rows = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return rows;
}

// Lets an unprivileged user into the sample's folders (the test's folder is its owner's only).
void OpenToUser(const TSample& s) {
  ::chmod(s.dir.Path().c_str(), 0777);
  // Each entry is handed to that user; a chown that fails is passed over and the loop goes on.
  for (const auto& entry : fs::recursive_directory_iterator(s.dir.Path())) {
    if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) continue;
  }
}

// Replaces every {v3} and {v4} in text with the sample's folders; e.g. "{v3}/x" becomes the
// version-3 path followed by "/x".
std::string Fill(std::string text, const TSample& s) {
  for (const auto& [mark, value] : {std::pair{"{v3}", s.v3}, {"{v4}", s.v4}}) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, std::string(mark).size(), value);
    }
  }
  return text;
}

// Runs one cell's program as the cell asks (its environment, an unprivileged user) and checks
// what the matrix says of its message and status.
void CheckCell(const TFaultCell& cell, const TFaultRun& run, const std::string& program_path,
               const TSample& sample) {
  // An empty watch means the sample's version-3 folder; its files are taken before the run to
  // compare after.
  const std::string watch = run.watch.empty() ? sample.v3 : run.watch;
  const auto before = Files(watch);
  std::vector<std::string> args;
  for (const std::string& arg : run.args) args.push_back(Fill(arg, sample));
  std::string program = program_path;
  // Only a test running as root wraps the program in setpriv with uid and gid 65534 and no extra
  // groups. A test not running as root runs the program as itself, the owner, whom mode 0 already
  // keeps out.
  if (run.as_user && ::geteuid() == 0) {
    OpenToUser(sample);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
    program = "/usr/bin/setpriv";
  }
  std::map<std::string, std::optional<std::string>> saved;
  // Each variable the cell sets is saved first, then restored or unset after the run, so later
  // cells see the test's own environment.
  for (const auto& [name, value] : run.env) {
    const char* old = std::getenv(name.c_str());
    saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  const TProgramResult result = RunProgram(program, args, sample.dir.Path(), sample.config);
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  // stderr must begin with the matrix's first words (rfind at 0 is a starts-with test) and contain
  // the full path, the reason and the next step.
  EXPECT_EQ(result.status, cell.Status) << result.err;
  EXPECT_EQ(result.err.rfind(std::string(cell.FirstWords), 0), 0u) << result.err;
  EXPECT_NE(result.err.find(run.named), std::string::npos) << "no full path: " << result.err;
  EXPECT_NE(result.err.find(run.reason), std::string::npos) << "no reason: " << result.err;
  EXPECT_NE(result.err.find(std::string(cell.NextStep)), std::string::npos)
      << "no next step: " << result.err;
  // For status 1, CLIPDATA must have no rows, or be unreadable (-1) when the database itself is
  // the fault.
  if (cell.Status == 1) {
    EXPECT_LE(ClipRows(sample.db), 0) << "a refused run wrote clips";
  }
  // Cells that let the run go on skip the bytes-and-times comparison.
  if (!run.v3_changes) {
    EXPECT_EQ(Files(watch), before) << "the files changed";
  }
}

using TCells = std::map<std::pair<std::string_view, std::string_view>, TMake>;

// Every cell of program, made by cells; returns how many could be made here.
int CheckProgram(std::string_view program, const TCells& cells, const std::string& path) {
  int made = 0;
  // Only the named program's cells are checked; a cell the map cannot make fails the test but lets
  // the others go on.
  for (const TFaultCell& cell : kFaultMatrix) {
    if (cell.Program != program) continue;
    SCOPED_TRACE(std::string(cell.File) + ": " + std::string(cell.Fault));
    const auto make = cells.find({cell.File, cell.Fault});
    EXPECT_NE(make, cells.end()) << "no way to make this cell";
    if (make == cells.end()) continue;
    // Each cell gets a fresh sample and hold, both dropped at the end of the pass.
    TSample sample;
    TCellHold hold;
    const std::optional<TFaultRun> run = make->second(sample, hold);
    // nullopt means this machine cannot make the cell; it is reported as skipped and not counted.
    if (!run) {
      std::printf("[  SKIPPED ] %s: %s (needs root for a tmpfs)\n", std::string(cell.File).c_str(),
                  std::string(cell.Fault).c_str());
      continue;
    }
    ++made;
    CheckCell(cell, *run, path, sample);
  }
  return made;
}

// More than 20 cells must actually run, so a machine that skips most of them fails.
TEST(FaultMatrix, CommandLine) { EXPECT_GT(CheckProgram(kCli, CliCells(), CliProgram()), 20); }

// qdb-tool's input and output, beside the sample (its folders are not used).
TCells QdbToolCells() {
  TCells m;
  // qdb-tool cells check or salvage files beside the sample; none passes the sample's folders.
  auto check = [](const std::string& file) { return std::vector<std::string>{"check", file}; };
  m[{"qdb-tool input", "missing"}] = [check](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    const std::string file = s.dir.File("none.qdb");
    return TFaultRun{check(file), file, "there is no such file"};
  };
  m[{"qdb-tool input", "missing, name without extension"}] =
      [check](TSample& s, TCellHold&) -> std::optional<TFaultRun> {
    const std::string file = s.dir.File("notes-old");
    // The message must name the path with .QDB added, not the name given.
    return TFaultRun{check(file), file + ".QDB", "qdb-tool added .QDB to that name"};
  };
  m[{"qdb-tool input", "a folder, not a file"}] = [check](TSample& s,
                                                          TCellHold&) -> std::optional<TFaultRun> {
    const std::string file = s.dir.File("folder.qdb");
    fs::create_directory(file);
    return TFaultRun{check(file), file, "it is a folder"};
  };
  m[{"qdb-tool input", "not readable"}] = [check](TSample& s,
                                                  TCellHold&) -> std::optional<TFaultRun> {
    const std::string file = DataFilePath(s.v3, "notes.qdb");
    MakeUnreadable(file);
    TFaultRun run{check(file), file, "permission denied"};
    run.as_user = true;
    return run;
  };
  m[{"qdb-tool input", "not a QDB file"}] = [check](TSample& s,
                                                    TCellHold&) -> std::optional<TFaultRun> {
    const std::string file = TextFile(s.dir.File("text.qdb"), "plain text\n");
    return TFaultRun{check(file), file, "is corrupt"};
  };
  m[{"qdb-tool output (salvage)", "already there"}] = [](TSample& s,
                                                         TCellHold&) -> std::optional<TFaultRun> {
    const std::string out = TextFile(s.dir.File("copy.qdb"), "mine");
    return TFaultRun{{"salvage", DataFilePath(s.v3, "notes.qdb"), out}, out, "already exists"};
  };
  m[{"qdb-tool output (salvage)", "folder missing"}] = [](TSample& s,
                                                          TCellHold&) -> std::optional<TFaultRun> {
    // The output's folder does not exist; the message names that folder and the .partial file the
    // tool tried to write.
    const std::string out = s.dir.File("no-folder") + "/copy.qdb";
    return TFaultRun{{"salvage", DataFilePath(s.v3, "notes.qdb"), out},
                     s.dir.File("no-folder"),
                     "Could not find the file " + out + ".partial"};
  };
  return m;
}

TEST(FaultMatrix, QdbTool) {
  // More than 5 of qdb-tool's cells must actually run here.
  EXPECT_GT(CheckProgram(kQdbTool, QdbToolCells(), BuiltProgram("qdb-tool")), 5);
}

// The README's table "When something goes wrong": one row per cell of the matrix, with its
// file or folder, fault, first words and exit status, and something in "What to do".
TEST(FaultMatrix, ReadmeTableMatchesTheMatrix) {
  std::ifstream in(std::string(SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "no README.md";
  std::string line;
  // Skips to the section heading; the table is then read until the next heading, or the first line
  // without a bar after table rows.
  while (std::getline(in, line) && line.find("When something goes wrong") == std::string::npos) {
  }
  ASSERT_TRUE(in) << "no section \"When something goes wrong\"";
  using TRow = std::tuple<std::string, std::string, std::string, int>;
  std::set<TRow> readme;
  int table_lines = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) break;
    if (!line.starts_with("|")) {
      if (table_lines > 0) break;
      continue;
    }
    ++table_lines;
    std::vector<std::string> cells;
    // Drops the leading bar and splits on bars; each cell is trimmed of spaces, backticks and
    // double quotes.
    std::stringstream row(line.substr(1));
    std::string cell;
    while (std::getline(row, cell, '|')) {
      const auto first = cell.find_first_not_of(" `\"");
      const auto last = cell.find_last_not_of(" `\"");
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    if (table_lines <= 2) continue;  // the header and its rule
    ASSERT_GE(cells.size(), 5u) << line;
    EXPECT_FALSE(cells[4].empty()) << "nothing to do in: " << line;
    // First words in the table may end with "..." and spaces; both are cut so they compare equal
    // to FirstWords.
    std::string words = cells[2];
    if (words.ends_with("...")) words.resize(words.size() - 3);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    // The exit status column is read with atoi, so text that is not a number gives 0 and fails to
    // match.
    readme.insert({cells[0], cells[1], words, std::atoi(cells[3].c_str())});
  }
  std::set<TRow> matrix;
  for (const TFaultCell& cell : kFaultMatrix) {
    matrix.insert({std::string(cell.File), std::string(cell.Fault), std::string(cell.FirstWords),
                   cell.Status});
  }
  // Both directions are checked, so a row missing on either side, or differing in any of the four
  // fields, fails.
  for (const TRow& row : matrix) {
    EXPECT_EQ(readme.count(row), 1u)
        << "not in the README: " << std::get<0>(row) << " | " << std::get<1>(row) << " | "
        << std::get<2>(row) << " | " << std::get<3>(row);
  }
  for (const TRow& row : readme) {
    EXPECT_EQ(matrix.count(row), 1u)
        << "not in the matrix: " << std::get<0>(row) << " | " << std::get<1>(row) << " | "
        << std::get<2>(row) << " | " << std::get<3>(row);
  }
}

}  // namespace
