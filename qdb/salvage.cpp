#include "qdb/salvage.h"

#include <exception>
#include <memory>
#include <unordered_set>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/qdb_format.h"
#include "qdb/support/buffered_stream.h"
#include "qdb/support/temp_files.h"
#include "text/format_message.h"

namespace {

constexpr const char* kTargetExists =
    "The file %s already exists: a salvaged copy never replaces a file. Name a new file.";
constexpr const char* kDuplicateKey =
    "an earlier entry holds the same key; the store serves that one, which the copy keeps";

// A work file of the salvage, deleted with this object.
struct TWorkFile {
  explicit TWorkFile(const char* prefix) : name(TempFileName(prefix)) {
    if (name.empty()) throw EQDBIndexError(qdb_msg::kNoTempFile);
  }
  ~TWorkFile() { platform::DeleteFile(name); }
  TWorkFile(const TWorkFile&) = delete;
  TWorkFile& operator=(const TWorkFile&) = delete;
  std::string name;
};

struct TKept {
  std::string key;
  TIndex entry;  // FOffset: its place in the new data section
};

// A target that is there already (a file or a folder) is never replaced.
void RefuseExistingTarget(const std::string& target) {
  if (platform::FileExists(target) || platform::DirectoryExists(target)) {
    RaiseFileError(-1, kTargetExists, target);
  }
}

// Copies the stored bytes of the entries that can be read back to back into the new data
// section, and notes in the report each entry it keeps (with its place in the new section) and
// each it leaves out (with the reason).
class TEntryCopier {
 public:
  TEntryCopier(TQDB& store, const std::string& data_file, TSalvageReport& report)
      : store_(store), report_(report), data_(data_file, fmCreate) {}

  // Every system entry that can be read, in the store's order.
  std::vector<TKept> CopySystemEntries() {
    std::vector<TKept> kept;
    const TIndexList& system_index = store_.SystemIndex();
    for (int i = 0; i < system_index.Count(); ++i) Keep(system_index, i, true, kept);
    report_.SystemItems = static_cast<std::int32_t>(kept.size());
    return kept;
  }

  // Every main entry that can be read and expanded, each key once: of the entries under one key
  // the store's Find serves the first in navigation order, and the copy keeps that one (or,
  // when it cannot be read, the first one that can), so that it serves what the store served.
  std::vector<TKept> CopyMainEntries() {
    std::vector<TKept> kept;
    const TIndexList& main_index = store_.MainIndex();
    const std::int64_t source_size = platform::FileSize(store_.DataWorkFile());
    std::unordered_set<std::string> kept_keys;
    for (int i = 0; i < main_index.Count(); ++i) {
      if (kept_keys.count(main_index.GetKey(i)) > 0) {
        report_.LeftOut.push_back({main_index.GetKey(i), false, kDuplicateKey});
        continue;
      }
      if (DoesNotExpand(i, source_size)) {
        report_.LeftOut.push_back(
            {main_index.GetKey(i), false, "its compressed bytes do not expand"});
        continue;
      }
      if (!Keep(main_index, i, false, kept)) continue;
      kept_keys.insert(main_index.GetKey(i));
      ++report_.MainItems;
      if (store_.Recovered(i)) ++report_.Recovered;
    }
    return kept;
  }

  // Closes the new data section once every entry is in it.
  void Finish() { data_.Close(); }

 private:
  // Copies the entry's stored bytes into the new data section, or notes why it is left out.
  bool Keep(const TIndexList& list, int i, bool system, std::vector<TKept>& kept) {
    const TIndex& entry = *list.GetObject(i);
    if (store_.KeyWasCut(entry)) {
      report_.LeftOut.push_back(
          {list.GetKey(i), system, "its key is longer than 255 bytes (shown cut at 255 bytes)"});
      return false;
    }
    TMemoryStream stored;
    try {
      store_.ReadStoredBytes(entry, stored);
    } catch (const EQDBIndexError&) {
      report_.LeftOut.push_back(
          {list.GetKey(i), system, "its stored range lies outside the data section"});
      return false;
    }
    if (data_size_ + stored.Size() > INT32_MAX - 1) {
      throw EQDBIndexError(FormatMessage(qdb_msg::kCorruptFile, store_.FileName()));
    }
    TIndex copy = entry;
    copy.FOffset = static_cast<std::int32_t>(data_size_);
    if (stored.Size() > 0) data_.Write(stored.Data(), stored.Size());
    data_size_ += stored.Size();
    kept.push_back({list.GetKey(i), copy});
    return true;
  }

  // Whether main item i is stored compressed, lies inside the data section (of source_size
  // bytes) and still does not expand: the store's own read expands it, and what it cannot
  // expand is left out. (An item whose range lies outside is left out by Keep, with that reason.)
  bool DoesNotExpand(int i, std::int64_t source_size) {
    const TIndex& entry = *store_.MainIndex().GetObject(i);
    if (!(entry.FFlags & qdb_format::kFlagCompressed)) return false;
    try {
      store_.MoveTo(i);
      TMemoryStream expanded;
      store_.Get(expanded);
      return false;
    } catch (const EQDBIndexError&) {
      return RangeInsideData(entry, source_size);
    }
  }

  TQDB& store_;
  TSalvageReport& report_;
  TFileStream data_;
  std::int64_t data_size_ = 0;
};

// Writes the index of the kept entries: system entries first, then main entries, each group in
// descending key order, as the store's own writer emits them.
void WriteIndex(const std::string& index_file, const std::vector<TKept>& system_kept,
                const std::vector<TKept>& main_kept) {
  TBFStream index(index_file, fmCreate, TTempBFStream::kBufferSize);
  index.WriteInteger(static_cast<std::int32_t>(system_kept.size() + main_kept.size()));
  for (const std::vector<TKept>* group : {&system_kept, &main_kept}) {
    for (auto it = group->rbegin(); it != group->rend(); ++it) {
      index.WriteString(it->key);
      index.WriteInteger(it->entry.FOffset);
      index.WriteInteger(it->entry.FLength);
      index.WriteInteger(static_cast<std::int32_t>(it->entry.FFlags));
    }
  }
  index.Finish();
}

// Nothing at the target looks like a finished copy until it is one: the container is made
// under a name of ours beside it, noted as a leftover before it exists (a kill leaves nothing
// there for good: the next start of a program of ours removes it), and takes the target's
// name only when whole, never replacing a file that appeared meanwhile.
void PackUnderPartialName(TQDB& store, const std::string& data_file, const std::string& index_file,
                          const std::string& target) {
  const std::string partial = target + ".partial";
  const std::string record = platform::RecordLeftover(partial);
  bool made = false;
  try {
    try {
      TFileStream(partial, fmCreateNew).Close();
      made = true;
    } catch (const platform::EPlatformFileError& e) {
      RaisePlatformFileError(e, partial);
    }
    store.PackCopy(data_file, index_file, partial);
    try {
      // The ordinary mode of a new file, not the private one of our work files.
      platform::CopyPermissions(target, partial);
      if (!platform::MoveToNewName(partial, target)) RaiseFileError(-1, kTargetExists, target);
    } catch (const platform::EPlatformFileError& e) {
      RaisePlatformFileError(e, target);
    }
  } catch (...) {
    if (made) platform::DeleteFile(partial);
    platform::ForgetLeftover(record);
    throw;
  }
  platform::ForgetLeftover(record);
}

}  // namespace

TSalvageReport Salvage(TQDB& store, const std::string& target) {
  RefuseExistingTarget(target);
  TSalvageReport report;
  TWorkFile data_file("QDB");
  TWorkFile index_file("QIX");
  try {
    TEntryCopier copier(store, data_file.name, report);
    const std::vector<TKept> system_kept = copier.CopySystemEntries();
    const std::vector<TKept> main_kept = copier.CopyMainEntries();
    copier.Finish();
    WriteIndex(index_file.name, system_kept, main_kept);
  } catch (const platform::EPlatformFileError& e) {
    RaisePlatformFileError(e, target);
  }
  PackUnderPartialName(store, data_file.name, index_file.name, target);
  return report;
}
