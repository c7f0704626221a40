// qdb-tool list [--password-file PATH] FILE: one line per main item in navigation order (key,
// stored length, flag set, expanded length) under a header line. An item that cannot be read
// shows "?" as its expanded length, is reported on stderr, and makes the exit status 1. A file
// whose index is damaged lists the entries read and says on stderr that it is damaged and how
// many further entries it holds (exit status 3).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "qdb_tool/commands.h"
#include "qdb_tool/store_access.h"
#include "qdb_tool/store_arguments.h"

namespace qdb_tool {
namespace {

struct Row {
  std::string key;  // escaped
  std::string stored;
  std::string flags;
  std::string expanded;
};

std::string Hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

void PrintRow(std::ostream& out, const Row& row, std::size_t key_width, std::size_t stored_width,
              std::size_t expanded_width) {
  out << row.key << std::string(key_width - row.key.size() + 2, ' ')
      << std::string(stored_width - row.stored.size(), ' ') << row.stored << "  " << row.flags
      << "  " << std::string(expanded_width - row.expanded.size(), ' ') << row.expanded << '\n';
}

}  // namespace

namespace {

int List(const StoreArguments& parsed, const Streams& io) {
  int status = kExitOk;
  std::vector<Row> rows;
  std::string damage;
  try {
    const auto store = OpenStore(parsed.operands[0], parsed.password_file, io.err);
    const TIndexList& index = store->MainIndex();
    rows.reserve(static_cast<std::size_t>(index.Count()));
    for (int i = 0; i < index.Count(); ++i) {
      const TIndex& entry = *index.GetObject(i);
      Row row{EscapeKey(index.KeyView(i)), std::to_string(entry.FLength), Hex32(entry.FFlags),
              std::string()};
      try {
        store->MoveTo(i);
        TMemoryStream item;
        store->Get(item);
        row.expanded = std::to_string(item.Size());
      } catch (const std::exception& e) {
        row.expanded.assign(1, '?');
        io.err << "qdb-tool list: item '" << row.key << "': " << e.what() << '\n';
        status = kExitFailure;
      }
      rows.push_back(std::move(row));
    }
    if (store->Damaged()) damage = DamageNote(*store);
    CloseStore(*store);
  } catch (const std::exception& e) {
    io.err << "qdb-tool list: " << FailureText(e, parsed.operands[0]) << '\n';
    return kExitFailure;
  }

  const Row header{"KEY", "STORED", "FLAGS     ", "EXPANDED"};
  std::size_t key_width = header.key.size();
  std::size_t stored_width = header.stored.size();
  std::size_t expanded_width = header.expanded.size();
  for (const Row& row : rows) {
    key_width = std::max(key_width, row.key.size());
    stored_width = std::max(stored_width, row.stored.size());
    expanded_width = std::max(expanded_width, row.expanded.size());
  }
  PrintRow(io.out, header, key_width, stored_width, expanded_width);
  for (const Row& row : rows) PrintRow(io.out, row, key_width, stored_width, expanded_width);
  io.out.flush();
  if (!io.out) {
    io.err << "qdb-tool list: cannot write to standard output\n";
    return kExitFailure;
  }
  if (!damage.empty()) {
    io.err << "qdb-tool list: " << damage << '\n';
    status = kExitDamaged;  // also with items that cannot be read: the index says why
  }
  return status;
}

}  // namespace

Runner DefineList(CLI::App& command) {
  const std::shared_ptr<StoreArguments> parsed = AddStoreArguments(command, {"FILE"});
  return [parsed](const Streams& io) { return List(*parsed, io); };
}

}  // namespace qdb_tool
