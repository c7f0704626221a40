// qdb-tool salvage [--password-file PATH] DAMAGED OUT: writes OUT, a new whole QDB file holding
// every entry of DAMAGED that can be read (qdb/salvage.h): the entries within its entry count
// and the whole entries beyond a count that is too small, with DAMAGED's protection and
// password. Entries that cannot be read are left out, each listed on stdout with its reason,
// then one summary line. DAMAGED is opened read-only and never changes; OUT must not exist.
// Exit status 0 when OUT was written (also with entries left out), 1 when nothing was written.
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "platform/files.h"
#include "qdb/corrupt_file.h"
#include "qdb/salvage.h"
#include "qdb_tool/commands.h"
#include "qdb_tool/store_access.h"
#include "qdb_tool/store_arguments.h"
#include "text/counted.h"

namespace qdb_tool {
namespace {

int RunSalvage(const StoreArguments& parsed, const Streams& io) {
  const std::string& damaged = parsed.operands[0];
  const std::string& out_operand = parsed.operands[1];
  const std::string out = platform::ExpandFileName(out_operand);  // messages name the full path
  TSalvageReport report;
  std::string damage;
  try {
    const auto store = OpenStore(damaged, parsed.password_file, io.err, /*recover=*/true);
    report = Salvage(*store, out_operand);
    if (store->Damaged() || !report.LeftOut.empty()) {
      damage = CorruptFileText(std::string(store->FileName()));
      if (store->Damaged()) damage += " What is wrong: " + store->DamageReason() + ".";
    }
    CloseStore(*store);
  } catch (const std::exception& e) {
    io.err << "qdb-tool salvage: " << FailureText(e, damaged) << '\n';
    return kExitFailure;
  }
  // What the copy is for leads: the damaged file and what restoring it means.
  if (!damage.empty()) {
    io.out << damage << " Every entry that can be read is copied into " << out << ".\n";
  }
  for (const TSalvageLeftOut& left : report.LeftOut) {
    io.out << out << ": left out " << (left.System ? "system" : "main") << " item '"
           << EscapeKey(left.Key) << "': " << left.Reason << '\n';
  }
  io.out << out << ": written, " << Counted(report.MainItems, "item", "items");
  if (report.Recovered > 0) {
    io.out << " (" << report.Recovered << " from beyond the damaged entry count)";
  }
  io.out << ", " << Counted(report.SystemItems, "system item", "system items") << ", "
         << Counted(static_cast<std::int64_t>(report.LeftOut.size()), "entry", "entries")
         << " left out\n";
  io.out.flush();
  return io.out ? kExitOk : kExitFailure;
}

}  // namespace

Runner DefineSalvage(CLI::App& command) {
  const std::shared_ptr<StoreArguments> parsed = AddStoreArguments(command, {"DAMAGED", "OUT"});
  return [parsed](const Streams& io) { return RunSalvage(*parsed, io); };
}

}  // namespace qdb_tool
