#include "qdb/salvage.h"

#include <exception>
#include <memory>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/qdb_format.h"
#include "qdb/support/buffered_stream.h"
#include "qdb/support/temp_files.h"

namespace {

constexpr const char* kTargetExists =
    "The file %s already exists: a salvaged copy never replaces a file. Name a new file.";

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
    for (int i = 0; i < main_index.Count(); ++i) {
      const TIndex& entry = *main_index.GetObject(i);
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

  // The target is made first, exclusively (a file that appeared meanwhile is never replaced),
  // and the finished container then takes its place.
  qdb_format::WriteEmptyFile(target);
  try {
    store.PackCopy(data_file.name, index_file.name, target);
  } catch (...) {
    platform::DeleteFile(target);
    throw;
  }
  return report;
}
