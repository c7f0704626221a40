// qdb-tool check [--password-file PATH] FILE: verifies that the file opens (magic, tags,
// password, a whole index section), that its index is not damaged (the entry count matches the
// whole entries the section holds, with the number of further entries when it does not; no
// key longer than 255 bytes), that every entry's stored range lies inside the data
// section, that every main item reads and expands, that no two main entries share a key, and
// that the main keys stand in the file in the order of our key comparison (the store sorts
// them at load when they do not, and IndexWasReordered says so). A sound file gives one
// summary line and exit status 0; otherwise each problem is one line on stdout, followed by
// a count, and the exit status is 1; when the file is damaged (anything but keys out of order)
// the report starts with the corrupt-file sentence and what it means, and ends with what
// qdb-tool salvage recovers. A file that does not open is reported on stderr (1), as corrupt
// when it is, with nothing to salvage.
#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/corrupt_file.h"
#include "qdb/index_entry.h"
#include "qdb_tool/commands.h"
#include "qdb_tool/store_access.h"
#include "qdb_tool/store_arguments.h"
#include "text/counted.h"

namespace qdb_tool {
namespace {

bool OutsideData(const TIndex& entry, std::int64_t data_size) {
  return entry.FOffset < 0 || entry.FLength < 0 ||
         static_cast<std::int64_t>(entry.FOffset) + entry.FLength > data_size;
}

std::string RangeProblem(std::string_view kind, std::string_view key, const TIndex& entry,
                         std::int64_t data_size) {
  return std::string(kind) + " item '" + EscapeKey(key) + "': stored range at offset " +
         std::to_string(entry.FOffset) + ", length " + std::to_string(entry.FLength) +
         " lies outside the data section (" + std::to_string(data_size) + " bytes)";
}

// What the check of one file found: the file's facts for the summary line and the problems,
// each in one line.
struct TFindings {
  std::string full_name;  // as the store names the file
  int items = 0;
  int system_items = 0;
  bool case_sensitive = false;
  bool reordered = false;  // the main keys were out of order (a problem that does no harm)
  std::int32_t further = 0;
  std::vector<std::string> problems;
};

// The index's own condition: each damage finding in words (the store will never rewrite such a
// file), and main keys that the store had to sort at load.
void FindIndexProblems(const TQDB& store, TFindings& found) {
  for (const std::string& finding : store.DamageFindings()) {
    found.problems.push_back("damaged index: " + finding);
  }
  if (store.IndexWasReordered()) {
    found.reordered = true;
    found.problems.push_back(
        std::string("the main keys do not stand in the file in the order of ") +
        (found.case_sensitive ? "case-sensitive" : "case-insensitive") +
        " key comparison; the store sorted them at load, so lookups still work");
  }
}

// Every system entry whose stored range lies outside the data section.
void FindSystemRangeProblems(const TIndexList& system_index, std::int64_t data_size,
                             std::vector<std::string>& problems) {
  for (int i = 0; i < system_index.Count(); ++i) {
    const TIndex& entry = *system_index.GetObject(i);
    if (OutsideData(entry, data_size)) {
      problems.push_back(RangeProblem("system", system_index.KeyView(i), entry, data_size));
    }
  }
}

// Every main key held by more than one entry, every main entry whose stored range lies outside
// the data section, and every main item that cannot be read or expanded.
void FindMainItemProblems(TQDB& store, std::int64_t data_size, std::vector<std::string>& problems) {
  const TIndexList& main_index = store.MainIndex();
  std::unordered_map<std::string_view, int> key_count;
  key_count.reserve(static_cast<std::size_t>(main_index.Count()));
  for (int i = 0; i < main_index.Count(); ++i) {
    const std::string_view key = main_index.KeyView(i);
    if (++key_count[key] == 2) {
      problems.push_back("main key '" + EscapeKey(key) +
                         "' is held by more than one entry; only one of them can be found");
    }
    const TIndex& entry = *main_index.GetObject(i);
    if (OutsideData(entry, data_size)) {
      problems.push_back(RangeProblem("main", key, entry, data_size));
      continue;
    }
    try {
      store.MoveTo(i);
      TMemoryStream item;
      store.Get(item);
    } catch (const std::exception& e) {
      problems.push_back("main item '" + EscapeKey(key) + "': " +
                         ((entry.FFlags & qdb_format::kFlagCompressed)
                              ? "its compressed bytes do not expand"
                              : "its bytes cannot be read") +
                         " (" + e.what() + ")");
    }
  }
}

// Everything the check finds in the open store, in the order the report lists it.
TFindings Examine(TQDB& store) {
  TFindings found;
  found.items = store.MainIndex().Count();
  found.system_items = store.SystemIndex().Count();
  found.case_sensitive = store.CaseSensitive();
  found.full_name = store.FileName();
  found.further = store.FurtherEntries();
  const std::int64_t data_size = platform::FileSize(store.DataWorkFile());
  FindIndexProblems(store, found);
  FindSystemRangeProblems(store.SystemIndex(), data_size, found.problems);
  FindMainItemProblems(store, data_size, found.problems);
  return found;
}

// The one summary line of a sound file.
int ReportSound(const std::string& file, const TFindings& found, const Streams& io) {
  io.out << file << ": ok, " << found.items << " items, " << found.system_items
         << " system items, keys " << (found.case_sensitive ? "case-sensitive" : "ignoring case")
         << '\n';
  io.out.flush();
  return io.out ? kExitOk : kExitFailure;
}

// One line per problem and their count; for a damaged file, between the corrupt-file sentence
// and what salvage recovers. Keys out of order alone do no harm (the store sorts them).
int ReportProblems(const std::string& file, const TFindings& found, const Streams& io) {
  const bool corrupt = found.problems.size() > (found.reordered ? 1u : 0u);
  if (corrupt) io.out << CorruptFileText(found.full_name) << '\n';
  for (const std::string& problem : found.problems) io.out << file << ": " << problem << '\n';
  io.out << file << ": "
         << Counted(static_cast<std::int64_t>(found.problems.size()), "problem", "problems")
         << " found\n";
  if (corrupt) io.out << SalvageHint(found.full_name, found.further) << '\n';
  io.out.flush();
  return kExitFailure;
}

int Check(const StoreArguments& parsed, const Streams& io) {
  const std::string& operand = parsed.operands[0];
  const std::string file = platform::ExpandFileName(operand);  // messages name the full path
  TFindings found;
  try {
    const auto store = OpenStore(operand, parsed.password_file, io.err);
    found = Examine(*store);
    CloseStore(*store);
  } catch (const std::exception& e) {
    io.err << "qdb-tool check: " << FailureText(e, operand) << '\n';
    return kExitFailure;
  }
  return found.problems.empty() ? ReportSound(file, found, io) : ReportProblems(file, found, io);
}

}  // namespace

Runner DefineCheck(CLI::App& command) {
  const std::shared_ptr<StoreArguments> parsed = AddStoreArguments(command, {"FILE"});
  return [parsed](const Streams& io) { return Check(*parsed, io); };
}

}  // namespace qdb_tool
