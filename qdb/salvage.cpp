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

}  // namespace

TSalvageReport Salvage(TQDB& store, const std::string& target) {
  if (platform::FileExists(target) || platform::DirectoryExists(target)) {
    RaiseFileError(-1, kTargetExists, target);
  }
  TSalvageReport report;
  TWorkFile data_file("QDB");
  TWorkFile index_file("QIX");
  std::vector<TKept> system_kept;
  std::vector<TKept> main_kept;
  try {
    TFileStream data(data_file.name, fmCreate);
    std::int64_t data_size = 0;
    // Copies the entry's stored bytes into the new data section, or records why it is left out.
    auto keep = [&](const TIndexList& list, int i, bool system, std::vector<TKept>& kept) {
      const TIndex& entry = *list.GetObject(i);
      if (store.KeyWasCut(entry)) {
        report.LeftOut.push_back(
            {list.GetKey(i), system, "its key is longer than 255 bytes (shown cut at 255 bytes)"});
        return false;
      }
      TMemoryStream stored;
      try {
        store.ReadStoredBytes(entry, stored);
      } catch (const EQDBIndexError&) {
        report.LeftOut.push_back(
            {list.GetKey(i), system, "its stored range lies outside the data section"});
        return false;
      }
      if (data_size + stored.Size() > INT32_MAX - 1) {
        throw EQDBIndexError(FormatMessage(qdb_msg::kCorruptFile, store.FileName()));
      }
      TIndex copy = entry;
      copy.FOffset = static_cast<std::int32_t>(data_size);
      if (stored.Size() > 0) data.Write(stored.Data(), stored.Size());
      data_size += stored.Size();
      kept.push_back({list.GetKey(i), copy});
      return true;
    };

    const TIndexList& system_index = store.SystemIndex();
    for (int i = 0; i < system_index.Count(); ++i) {
      keep(system_index, i, true, system_kept);
    }
    const TIndexList& main_index = store.MainIndex();
    const std::int64_t source_size = platform::FileSize(store.DataWorkFile());
    // Keys already kept. Of the entries under one key the store's Find serves the first in
    // navigation order; the copy keeps that one (or, when it cannot be read, the first one that
    // can), so that the copy holds each key once and serves what the store served.
    std::unordered_set<std::string> kept_keys;
    for (int i = 0; i < main_index.Count(); ++i) {
      const TIndex& entry = *main_index.GetObject(i);
      if (kept_keys.count(main_index.GetKey(i)) > 0) {
        report.LeftOut.push_back({main_index.GetKey(i), false, kDuplicateKey});
        continue;
      }
      if (entry.FFlags & qdb_format::kFlagCompressed) {
        // The store's own read expands the item: what it cannot expand is left out.
        try {
          store.MoveTo(i);
          TMemoryStream expanded;
          store.Get(expanded);
        } catch (const EQDBIndexError&) {
          if (RangeInsideData(entry, source_size)) {
            report.LeftOut.push_back(
                {main_index.GetKey(i), false, "its compressed bytes do not expand"});
            continue;
          }
        }
      }
      if (!keep(main_index, i, false, main_kept)) continue;
      kept_keys.insert(main_index.GetKey(i));
      ++report.MainItems;
      if (store.Recovered(i)) ++report.Recovered;
    }
    report.SystemItems = static_cast<std::int32_t>(system_kept.size());
    data.Close();

    TBFStream index(index_file.name, fmCreate, TTempBFStream::kBufferSize);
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
  } catch (const platform::EPlatformFileError& e) {
    RaisePlatformFileError(e, target);
  }

  // Nothing at the target looks like a finished copy until it is one: the container is made
  // under a name of ours beside it, noted as a leftover before it exists (a kill leaves nothing
  // there for good: the next start of a program of ours removes it), and takes the target's
  // name only when whole, never replacing a file that appeared meanwhile.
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
    store.PackCopy(data_file.name, index_file.name, partial);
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
  return report;
}
