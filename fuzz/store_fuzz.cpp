// Arbitrary bytes as a QDB file opened by a TQDB store: the name assignment, a walk with Get of
// every item, Find of a few keys, and the close. Store errors (EQDBError and descendants) are
// expected for damaged input; a crash, a sanitizer report, any other exception, a walk that
// does not visit every item once, a held key that Find cannot reach, or a file with a damaged
// index that the close changed is a finding.
//
// The input's size chooses the store's setup, so that every input (and every seed) is a plain
// container: bit 0 set gives an OnDemandPassword handler that answers "fuzz", bit 1 set makes
// the store read-only (otherwise the close packs the file again).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/store_walk.h"
#include "platform/file_stream.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"

namespace {

bool SameBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  TFileStream in(path, fmOpenRead);
  std::string bytes(size + 1, '\0');
  const std::int64_t got = in.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return got == static_cast<std::int64_t>(size) &&
         (size == 0 || bytes.compare(0, size, reinterpret_cast<const char*>(data), size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = platform::TempFolder() + "fuzz-store.qdb";
  {
    TFileStream out(path, fmCreate);
    out.Write(data, static_cast<std::int64_t>(size));
  }
  TQDB store;
  if (size & 1) store.OnDemandPassword = [](TQDB&, std::string& password) { password = "fuzz"; };
  store.BeforeOverWrite = [](TQDB&, bool& ok) { ok = true; };
  store.SetReadOnly((size & 2) != 0);
  if (!fuzz::Open(store, path)) return 0;
  fuzz::Walk(store);
  fuzz::FindKeys(store, false);
  const bool damaged = store.Damaged();
  try {
    store.SetFileName("");
  } catch (const EQDBError&) {
  }
  if (!store.FileName().empty() || store.Active()) __builtin_trap();
  // A file whose index could not be read whole is never rewritten.
  if (damaged && !SameBytes(path, data, size)) __builtin_trap();
  return 0;
}
