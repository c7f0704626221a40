// Arbitrary bytes as a version-3 file opened as the application opens every one, for
// recovery: the name assignment, a walk with Get of every item, Find of every key, then a
// salvage into a new file. Store errors (EQDBError and descendants) are expected for damaged
// input, and a salvage that fails must leave nothing at its target. A crash, a sanitizer report,
// any other exception, a walk that does not visit every item once, a key Find cannot reach, or
// a copy that does not open whole is a finding. Whole means: the copy opens in the default mode
// (no recovery) with the same password, its index is not damaged and stands in our key order,
// it holds exactly the main and system items the salvage reported, no key twice, and every item
// reads.
//
// The input's size chooses the setup, as in the store target: bit 0 set gives an
// OnDemandPassword handler that answers "fuzz" (to the damaged file and to the copy).
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "fuzz/store_walk.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/salvage.h"

namespace {

void CheckWhole(const std::string& copy, bool password, const TSalvageReport& report) {
  TQDB whole;
  whole.SetReadOnly(true);
  if (password) whole.OnDemandPassword = [](TQDB&, std::string& given) { given = "fuzz"; };
  try {
    whole.SetFileName(copy);
  } catch (...) {
    __builtin_trap();  // the copy does not open
  }
  if (whole.Damaged() || whole.IndexWasReordered()) __builtin_trap();
  if (whole.ItemCount() != report.MainItems) __builtin_trap();
  if (whole.SystemIndex().Count() != report.SystemItems) __builtin_trap();
  std::unordered_set<std::string> keys;
  for (int i = 0; i < whole.ItemCount(); ++i) {
    if (!keys.insert(whole.MainIndex().GetKey(i)).second) __builtin_trap();  // a key twice
  }
  if (fuzz::Walk(whole) != whole.ItemCount()) __builtin_trap();  // an item that does not read
  fuzz::FindKeys(whole, true);
  whole.SetFileName("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = platform::TempFolder() + "fuzz-salvage.qdb";
  static const std::string copy = platform::TempFolder() + "fuzz-salvage-copy.qdb";
  {
    TFileStream out(path, fmCreate);
    out.Write(data, static_cast<std::int64_t>(size));
  }
  platform::DeleteFile(copy);
  const bool password = (size & 1) != 0;
  TQDB store;
  store.SetReadOnly(true);
  store.SetRecovery(true);
  if (password) store.OnDemandPassword = [](TQDB&, std::string& given) { given = "fuzz"; };
  if (!fuzz::Open(store, path)) return 0;
  fuzz::Walk(store);
  fuzz::FindKeys(store, true);

  TSalvageReport report;
  bool salvaged = false;
  try {
    report = Salvage(store, copy);
    salvaged = true;
  } catch (const EQDBError&) {
    // nothing the store could copy whole: nothing may stand at the target
    if (platform::FileExists(copy) || platform::FileExists(copy + ".partial")) __builtin_trap();
  }
  store.SetFileName("");
  if (salvaged) {
    if (platform::FileExists(copy + ".partial")) __builtin_trap();
    CheckWhole(copy, password, report);
  }
  return 0;
}
