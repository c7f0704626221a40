// qdb-tool get [--password-file PATH] FILE KEY: writes the bytes of the main item found under
// KEY (the store's lookup: ignoring case unless the file is case-sensitive, the entry with
// exactly KEY's bytes first) to stdout, exactly as the store hands them out, and nothing else.
// A key the file does not hold is reported on stderr with exit status 1. In a file whose index
// is damaged the item (or the key's absence among the entries read) comes with the note that
// the file is damaged and how many further entries it holds, and the exit status is 3.
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/memory_stream.h"
#include "platform/terminal.h"
#include "qdb/errors.h"
#include "qdb_tool/commands.h"
#include "qdb_tool/store_access.h"
#include "qdb_tool/store_arguments.h"
#include "text/format_message.h"

namespace qdb_tool {
namespace {}  // namespace

namespace {

int Get(const StoreArguments& parsed, const Streams& io) {
  const std::string& key = parsed.operands[1];
  TMemoryStream item;
  std::string damage;
  bool opened = false;
  try {
    const auto store = OpenStore(parsed.operands[0], parsed.password_file, io.err);
    opened = true;
    const bool found = store->Find(key);
    if (found) store->Get(item);
    if (store->Damaged()) damage = DamageNote(*store);
    CloseStore(*store);
    if (!found) {
      io.err << "qdb-tool get: " << FormatMessage(qdb_msg::kBadKey, EscapeKey(key));
      if (damage.empty()) {
        io.err << '\n';
        return kExitFailure;
      }
      io.err << " among the entries read; it may be one of those the damage hides. " << damage
             << '\n';
      return kExitDamaged;
    }
  } catch (const std::exception& e) {
    io.err << "qdb-tool get: " << FailureText(e, parsed.operands[0], opened) << '\n';
    return kExitFailure;
  }
  platform::UseBinaryStandardOutput();  // the item's bytes as they are, line breaks included
  const std::string_view bytes = item.View();
  io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  io.out.flush();
  if (!io.out) {
    io.err << "qdb-tool get: cannot write to standard output\n";
    return kExitFailure;
  }
  if (!damage.empty()) {
    io.err << "qdb-tool get: " << damage << '\n';
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace

Runner DefineGet(CLI::App& command) {
  const std::shared_ptr<StoreArguments> parsed = AddStoreArguments(command, {"FILE", "KEY"});
  return [parsed](const Streams& io) { return Get(*parsed, io); };
}

}  // namespace qdb_tool
