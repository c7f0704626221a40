// The "Next>>" steps of the setup flow and the four version-3 stores, with no window: both
// the window and the command line call these, and show the texts they return as they stand.
//
// RunSetupChecks locates the version-3 files and the version-4 database and lists the
// categories; given the stores, it also opens them between the two folder checks, as the
// window does. Paths are the folder text, '/' and the file name, with no test of how the
// folder ends (a folder ending in '/' gives a doubled separator).
//
// TV3Stores owns the four stores with the window's settings. Opening assigns their file
// names in order; a failure of a store (a damaged or protected file) propagates as its
// EQDBError, leaving the stores opened before it open. Close closes all four in order and
// reports the first failure after trying every store. A store still open when TV3Stores is
// destroyed is closed by its own destructor, which can only print a failure: owners call
// Close themselves.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/transfer_run.h"
#include "qdb/qdb.h"

class ITransferView;

namespace setup_msg {
inline constexpr const char* kCannotLocateV3 = "Cannot Locate Brevillon 3.x Data Files";
inline constexpr const char* kCannotLocateV4 = "Cannot Locate Brevillon 4.x Database";
}  // namespace setup_msg

inline constexpr const char* kDetailsFileName = "brevillon.qdb";
inline constexpr const char* kItemsFileName = "clipdata.qdb";
inline constexpr const char* kHotkeysFileName = "hotkeys.qdb";
inline constexpr const char* kNotesFileName = "notes.qdb";

// The store settings of the window: SaveOnClose, ExpandedFileNames on; Compression,
// AggressiveUpdate, UseGrepMatch off; CacheSize 65536; no filter. ReadOnly as given.
inline constexpr int kStoreCacheSize = 65536;

// folder + '/' + name.
std::string DataFilePath(const std::string& folder, const char* name);

class TV3Stores {
 public:
  // read_only: the stores leave the version-3 folder exactly as it was: their files are not
  // rewritten, and a missing hotkeys.qdb or notes.qdb is not created but read as empty.
  explicit TV3Stores(bool read_only = false);
  TV3Stores(const TV3Stores&) = delete;
  TV3Stores& operator=(const TV3Stores&) = delete;

  // Assigns the four file names in the window's order (details, items, hotkeys, notes).
  // Assigning the name a store already has changes nothing.
  void Open(const std::string& v3_folder);

  // The transfer run over the four stores into the version-4 folder's database; returns the
  // number of clips written. Failures propagate (ETransferError, EQDBError,
  // ETargetDatabaseError).
  std::int64_t Transfer(ITransferView& view, const std::string& v4_folder,
                        const TWriteMode& mode = {});

  // Closes the four stores in order (rewriting their files unless ReadOnly); every store is
  // closed even when one fails, and the first failure is then rethrown.
  void Close();

  bool ReadOnly() const { return read_only_; }

  TQDB QDBDetails;
  TQDB QDBItems;
  TQDB QDBHotkeys;
  TQDB QDBNotes;

 private:
  bool read_only_;
};

// (name, row id) pairs of the Categories table, in table order.
using TCategoryList = std::vector<std::pair<std::string, std::string>>;

struct TSetupResult {
  // Empty when every check passed; otherwise the message to show ("Cannot Locate Brevillon
  // 3.x Data Files", "Cannot Locate Brevillon 4.x Database" or "Error retrieving category
  // list"), and the steps after the failing one did not run.
  std::string Message;
  TCategoryList Categories;
  bool Ok() const { return Message.empty(); }
};

// The checks of "Next>>" on the two folders, in the window's order. With stores, they are
// opened after the version-3 check and stay open whatever follows; without (a query), the
// version-3 folder is only looked at.
TSetupResult RunSetupChecks(const std::string& v3_folder, const std::string& v4_folder,
                            TV3Stores* stores);
