#include "qdb/qdb.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/collation.h"
#include "platform/file_error.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "qdb/index_damage.h"
#include "qdb/index_entry.h"
#include "qdb/qdb_format.h"
#include "qdb/support/buffered_stream.h"
#include "qdb/support/expand.h"
#include "qdb/support/key_filter.h"
#include "text/format_message.h"

namespace {

constexpr const char* kCaseSensitiveItem = "QDBCaseSensitive";

bool HasExtension(const std::string& name) {
  return platform::ExtractFileName(name).find('.') != std::string::npos;
}

// The cache holds items by entry, not by key: two entries whose keys are the same bytes (or
// compare equal) are two items. An entry's address names it while it lives; Delete drops its
// copy before freeing it and every close empties the cache. Hexadecimal digits keep the names
// distinct under the cache list's comparison.
std::string CacheKeyOf(const TIndex* entry) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto value = reinterpret_cast<std::uintptr_t>(entry);
  std::string name(2 * sizeof value, '0');
  for (auto it = name.rbegin(); it != name.rend(); ++it, value >>= 4) *it = kHex[value & 0xF];
  return name;
}

// Removes one entry of an index list together with the TIndex it owns.
void DeleteEntry(TIndexList& list, int index) {
  std::unique_ptr<TIndex> entry(list.GetObject(index));
  list.Delete(index);
}

}  // namespace

TQDB::TQDB(TComponent* owner) : TComponent(owner) {
  FMainIndex.SetSorted(true);
  FSystemIndex.SetSorted(true);
  FAboutVersion = "2.11";
  FAboutAuthor = "TORNIV QDB store";
  SetUseGrepMatch(false);
  FContainer.ReadOnly = [this] { return FReadOnly; };
  FContainer.MakeReadOnly = [this] { SetReadOnly(true); };
  FContainer.DemandPassword = [this](std::string& password) {
    if (OnDemandPassword) OnDemandPassword(*this, password);
  };
  FContainer.ConfirmOverwrite = [this](bool& ok) {
    if (BeforeOverWrite) BeforeOverWrite(*this, ok);
  };
}

TQDB::~TQDB() {
  if (FileName().empty()) {
    ForgetPassword(FContainer);
    return;
  }
  try {
    CloseFile();
  } catch (const std::exception& e) {
    // A destructor cannot throw: say what happened instead of losing it. The container was
    // not replaced, so it keeps its former content.
    const std::string message = e.what();
    ResetAfterFailure();
    if (OnCloseFailure) {
      try {
        OnCloseFailure(message);
      } catch (...) {
        std::fprintf(stderr, "%s\n", message.c_str());
      }
    } else {
      std::fprintf(stderr, "Closing %s failed: %s\n", FileName().c_str(), message.c_str());
    }
  }
  ForgetPassword(FContainer);
}

// ---------------------------------------------------------------------------------------------
// Reporting

void TQDB::ReportNoData() {
  if (WarnNoData) {
    WarnNoData(*this);
    return;
  }
  throw EQDBNoData(FormatMessage(qdb_msg::kFileEmpty, FileName()));
}

void TQDB::ReportOutOfBounds() {
  if (WarnOutOfBounds) {
    WarnOutOfBounds(*this);
    return;
  }
  throw EQDBOutOfBounds(qdb_msg::kListOutOfBounds);
}

void TQDB::ReportReadOnly() {
  if (WarnReadOnly) {
    WarnReadOnly(*this);
    return;
  }
  throw EQDBReadOnly(FormatMessage(qdb_msg::kReadOnly, FileName()));
}

void TQDB::RaiseIndexError(const std::string& Message) {
  throw EQDBIndexError(FormatMessage(Message, FileName()));
}

// ---------------------------------------------------------------------------------------------
// Progress

void TQDB::ProgressStart(int Count, TProgressOrigin Origin) {
  FProgressStep = Count / 10 + 1;
  if (FProgressStep <= 0) FProgressStep = 1;  // a negative count must not divide by zero
  FProgressOrigin = Origin;
}

void TQDB::ProgressTick(int I) {
  if (I % FProgressStep != 0) return;
  platform::ProcessMessages();
  if (ProgressUpdate) {
    ProgressUpdate(*this, static_cast<TPercentage>(static_cast<long long>(I) * 10 / FProgressStep),
                   FProgressOrigin);
  }
}

void TQDB::ProgressDone() {
  if (ProgressUpdate) ProgressUpdate(*this, 0, FProgressOrigin);
}

// ---------------------------------------------------------------------------------------------
// Properties

int TQDB::CacheFrequency() const { return FCache.HitPercent(); }
void TQDB::SetCacheFrequency(int) { FCache.ResetCounters(); }
int TQDB::CacheSize() const { return FCache.CacheSize(); }
void TQDB::SetCacheSize(int Value) { FCache.SetCacheSize(Value); }

void TQDB::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  RefreshState();
}

void TQDB::SetFilter(const std::string& Value) { FKeyFilter.SetFilter(Value); }

void TQDB::SetUseGrepMatch(bool Value) { FKeyFilter.SetUseGrepMatch(Value); }

bool TQDB::SimpleMatch(const std::string& Key, const std::string& Filter) const {
  return ::SimpleMatch(Key, Filter, FMainIndex.CaseSensitive());
}

bool TQDB::GrepMatch(const std::string& Key, const std::string& Filter) const {
  return ::GrepMatch(Key, Filter, FMainIndex.CaseSensitive());
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void TQDB::SetFileName(const std::string& NewValue) {
  std::string Value = NewValue;
  try {
    if (FExpandedFileNames && !Value.empty()) Value = platform::ExpandFileName(Value);
    if (platform::ExpandFileName(FileName()) == platform::ExpandFileName(Value)) return;
    if (!FileName().empty()) CloseFile();
    if (Value.empty()) {
      FContainer.FileName.clear();
    } else {
      FContainer.FileName = Value;
      // A name without an extension gets the one version 3 gives its files, unless a file of
      // exactly that name exists (a backup copy named "notes-old" is opened as it is).
      if (!HasExtension(Value) && !platform::FileExists(Value)) FContainer.FileName += ".QDB";
    }
    if (!FileName().empty()) OpenFile();
    Fire(OnFileAssigned);
  } catch (...) {
    // Whatever failed, the store ends without a file: no open work stream, no work files,
    // no index left over from a half-done load or close, no password kept.
    ResetAfterFailure();
    FContainer.FileName.clear();
    throw;
  }
}

void TQDB::OpenFile() {
  if (!platform::FileExists(FileName())) {
    try {
      CreateEmptyFile();
    } catch (const EQDBFileError&) {
      // Another program made the file in the meantime: it is opened as it is.
      if (!platform::FileExists(FileName())) throw;
    }
  }
  // Every file starts from the default comparison (ignoring case); only its own setting
  // switches it, so a case-sensitive file opened before cannot change how this one loads.
  FMainIndex.SetCaseSensitive(false);
  LoadIndex();
  if (!FActive) {
    FActive = true;
    RefreshState();
  }
  if (FindSystem(kCaseSensitiveItem)) {
    FMainIndex.SetCaseSensitive(ReadSystemFlag(kCaseSensitiveItem));
  }
  EnsureMainOrder();
}

void TQDB::CreateEmptyFile() { qdb_format::WriteEmptyFile(FileName()); }

void TQDB::LoadIndex() {
  ForgetLoadedIndex();
  try {
    const std::unique_ptr<TBFStream> index = OpenWorkFiles();
    const std::int32_t N = ReadIndexEntries(*index);
    FinishIndex(*index, N);
  } catch (const EQDBListError&) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  } catch (const std::bad_alloc&) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  } catch (const std::out_of_range&) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  } catch (const std::length_error&) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  }
}

void TQDB::ForgetLoadedIndex() {
  FDamage.Reset();
  FItemUnreadable = false;
  FRecovered.clear();
  FCutKeys.clear();
  FRecoveredEntries = 0;
}

std::unique_ptr<TBFStream> TQDB::OpenWorkFiles() {
  UnpackFile(FContainer);
  try {
    FDataStream =
        std::make_unique<TFileStream>(FContainer.DataWorkFile, fmOpenReadWrite | fmShareExclusive);
  } catch (const platform::EPlatformFileError& e) {
    RaisePlatformFileError(e, FContainer.DataWorkFile);
  }
  FDataSize = FDataStream->Size();
  FItemReader = std::make_unique<TReadAhead>(*FDataStream);
  try {
    return std::make_unique<TBFStream>(FContainer.IndexWorkFile, fmOpenReadWrite | fmShareExclusive,
                                       -1);
  } catch (const platform::EPlatformFileError& e) {
    RaisePlatformFileError(e, FContainer.IndexWorkFile);
  }
}

std::int32_t TQDB::ReadIndexEntries(TBFStream& Index) {
  std::int32_t N = 0;
  if (!Index.ReadInteger(N)) RaiseIndexError(qdb_msg::kCorruptFile);
  ProgressStart(N, prStart);
  if (N > 0) FMainIndex.SetCapacity(N);
  FMainIndex.SetSorted(false);
  for (std::int32_t I = 1; I <= N; ++I) {
    ReadIndexEntry(Index, I);
    ProgressTick(I);
  }
  return N;
}

void TQDB::ReadIndexEntry(TBFStream& Index, std::int32_t I) {
  std::string key;
  if (!Index.ReadString(key)) RaiseIndexError(qdb_msg::kCorruptFile);
  const bool cut = Index.LastStringWasCut();
  if (cut) {
    FDamage.NoteCutKey(I);
    // Recovery reads on from the key's own zero byte, so that the entry and the ones
    // after it are read as written; the entry keeps the cut key.
    std::string rest;
    while (FRecovery && Index.LastStringWasCut() && Index.ReadString(rest)) {
    }
  }
  std::unique_ptr<TIndex> entry;
  try {
    entry = std::make_unique<TIndex>();
  } catch (const std::bad_alloc&) {
    RaiseIndexError(qdb_msg::kIndexNoMemory);
  }
  std::int32_t flags = 0;
  if (!Index.ReadInteger(entry->FOffset) || !Index.ReadInteger(entry->FLength) ||
      !Index.ReadInteger(flags)) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  }
  entry->FFlags = static_cast<std::uint32_t>(flags);
  if (!RangeInsideData(*entry, FDataSize)) FDamage.NoteOutsideData(I);
  TIndexList& target = (entry->FFlags & qdb_format::kFlagSystem) ? FSystemIndex : FMainIndex;
  if (cut) FCutKeys.insert(entry.get());
  try {
    target.Add(key, std::move(entry));  // frees the entry when it cannot be added
  } catch (const std::exception&) {
    FMainIndex.EmptyAndClear();
    FSystemIndex.EmptyAndClear();
    FMainIndex.SetSorted(true);
    RaiseIndexError(qdb_msg::kIndexNoMemory);
  }
}

void TQDB::FinishIndex(TBFStream& Index, std::int32_t N) {
  if (FRecovery) {
    FDamage.Finish(N, LoadFurtherEntries(Index), true);
  } else {
    FDamage.Finish(N, CountWholeEntries(Index, FDataSize));
  }
  FCurrent = 0;
  FSystemCurrent = 0;
  FItemCount = FMainIndex.Count();
  FMainIndex.Reverse();
  ProgressDone();
  FCurrentKey = FItemCount >= 1 ? FMainIndex.GetKey(0) : std::string();
}

std::int32_t TQDB::LoadFurtherEntries(TBFStream& Index) {
  // The main entries stand in the file in the same descending order as the N before them, so
  // appending them before the reversal keeps the index sorted; EnsureMainOrder sorts it when
  // the file says otherwise.
  std::int32_t further = 0;
  std::string key;
  TIndex read;
  while (ReadWholeEntry(Index, FDataSize, key, read)) {
    ++further;
    auto entry = std::make_unique<TIndex>(read);
    const TIndex* added = entry.get();
    const bool system = (read.FFlags & qdb_format::kFlagSystem) != 0;
    try {
      (system ? FSystemIndex : FMainIndex).Add(key, std::move(entry));
    } catch (const EQDBListError&) {
      continue;  // a system key already held: the one within the count stays
    }
    ++FRecoveredEntries;
    if (!system) FRecovered.insert(added);
  }
  return further;
}

bool TQDB::KeyWasCut(const TIndex& Entry) const { return FCutKeys.count(&Entry) > 0; }

bool TQDB::Recovered(int Position) const {
  if (FRecovered.empty() || Position < 0 || Position >= FMainIndex.Count()) return false;
  return FRecovered.count(FMainIndex.GetObject(Position)) > 0;
}

void TQDB::EnsureMainOrder() {
  // The file holds its main keys in the order of the collation of the machine that wrote it.
  // Lookups are binary searches, so an order that disagrees with ours would silently hide
  // keys: check it in one pass and sort the entries when it does not hold.
  FIndexReordered = false;
  const bool cs = FMainIndex.CaseSensitive();
  for (int i = 1; i < FMainIndex.Count(); ++i) {
    if (platform::CompareKeys(FMainIndex.GetKey(i - 1), FMainIndex.GetKey(i), cs) > 0) {
      FMainIndex.SortStable();
      FIndexReordered = true;
      break;
    }
  }
  if (FIndexReordered && FItemCount > 0) {
    FCurrentKey = FMainIndex.GetKey(FCurrent);
    RefreshState();
  }
}

bool TQDB::FindSystem(const std::string& Key) {
  int index = 0;
  const bool found = FSystemIndex.Find(Key, index);
  if (found) FSystemCurrent = index;
  return found;
}

bool TQDB::ReadSystemFlag(const std::string& Key) {
  if (!FindSystem(Key)) throw EQDBBadKey(FormatMessage(qdb_msg::kBadKey, Key));
  if (FSystemIndex.GetObject(FSystemCurrent)->FLength != 1) return false;
  std::string value;
  ReadSystemItem(value);
  return value.size() == 1 && value[0] == 1;
}

void TQDB::ReadSystemItem(std::string& Buffer) {
  if (!FActive) throw EQDBNoFile(qdb_msg::kNoFile);
  if (FSystemIndex.Count() == 0) {
    ReportNoData();
    return;
  }
  try {
    const TIndex* e = FSystemIndex.GetObject(FSystemCurrent);
    if (e->FOffset < 0 || e->FLength < 0 ||
        static_cast<std::int64_t>(e->FOffset) + e->FLength > FDataSize) {
      throw std::out_of_range("system item outside the data section");
    }
    Buffer.assign(static_cast<std::size_t>(e->FLength), '\0');
    FDataStream->Seek(e->FOffset, soFromBeginning);
    if (FDataStream->Read(Buffer.data(), e->FLength) != e->FLength) {
      throw std::out_of_range("short system item");
    }
  } catch (...) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  }
}

void TQDB::CloseFile() {
  WriteBack();
  FDamage.Reset();
  FItemUnreadable = false;
  FRecovered.clear();
  FCutKeys.clear();
  FRecoveredEntries = 0;
  FCurrent = 0;
  FCurrentKey.clear();
  FItemCount = 0;
  if (FActive) {
    FActive = false;
    RefreshState();
  }
  ForgetPassword(FContainer);
}

void TQDB::WriteBack() {
  ProgressStart(FMainIndex.Count(), prFinish);
  // A damaged file is never rewritten, whatever SaveOnClose says: the work files are dropped
  // and the file stays byte for byte as it was.
  if (FReadOnly || !FSaveOnClose || Damaged() || FItemUnreadable) {
    FSystemIndex.EmptyAndClear();
    for (int I = 0; FMainIndex.Count() > 0; ++I) {
      ProgressTick(I);
      DeleteEntry(FMainIndex, FMainIndex.Count() - 1);
    }
  } else {
    // The new index goes to a temporary file that replaces the index work file only when it
    // is complete; the in-memory index is released only after that, so a failed write (a full
    // drive) loses nothing that the container still holds.
    // A write that fails (a full drive) is reported like the container's own write failures.
    try {
      TTempBFStream out(FContainer.IndexWorkFile);
      out.WriteInteger(FMainIndex.Count() + FSystemIndex.Count());
      auto write_entry = [&out](const std::string& key, const TIndex& e) {
        out.WriteString(key);
        out.WriteInteger(e.FOffset);
        out.WriteInteger(e.FLength);
        out.WriteInteger(static_cast<std::int32_t>(e.FFlags));
      };
      for (int i = FSystemIndex.Count() - 1; i >= 0; --i) {
        write_entry(FSystemIndex.GetKey(i), *FSystemIndex.GetObject(i));
      }
      int I = 0;
      for (int i = FMainIndex.Count() - 1; i >= 0; --i) {
        ProgressTick(I++);
        write_entry(FMainIndex.GetKey(i), *FMainIndex.GetObject(i));
      }
      out.Finish();
    } catch (const platform::EPlatformFileError& e) {
      RaisePlatformFileError(e, FileName());
    }
    FSystemIndex.EmptyAndClear();
    FMainIndex.EmptyAndClear();
  }
  FMainIndex.SetSorted(true);
  FCache.Empty();
  FItemReader.reset();
  if (FDataStream) {
    FDataStream->Close();
    FDataStream.reset();
  }
  if (!Damaged() && !FItemUnreadable) PackFile(FContainer);
  DiscardWorkFiles(FContainer);
  ProgressDone();
}

void TQDB::ResetAfterFailure() {
  FItemReader.reset();
  FDataStream.reset();
  FDamage.Reset();
  FItemUnreadable = false;
  FRecovered.clear();
  FCutKeys.clear();
  FRecoveredEntries = 0;
  FMainIndex.EmptyAndClear();
  FSystemIndex.EmptyAndClear();
  FMainIndex.SetSorted(true);
  FCache.Empty();
  DiscardWorkFiles(FContainer);
  FCurrent = 0;
  FCurrentKey.clear();
  FItemCount = 0;
  FActive = false;
  FBof = false;
  FEof = false;
  ForgetPassword(FContainer);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TQDB::Cancel() {
  FEditing = false;
  FInserting = false;
  RefreshState();
}

void TQDB::Edit() {
  FEditing = true;
  RefreshState();
}

void TQDB::Insert() {
  FInserting = true;
  RefreshState();
}

void TQDB::Post() {
  FEditing = false;
  FInserting = false;
  RefreshState();
}

void TQDB::Reserved() {}

std::string TQDB::KeyAt(int Position) {
  if (FMainIndex.Count() == 0) {
    ReportNoData();
    return std::string();
  }
  if (Position < 0 || Position >= FMainIndex.Count()) return std::string();
  return FMainIndex.GetKey(Position);
}

void TQDB::MoveTo(int Position) {
  const int Count = FMainIndex.Count();
  if (Count == 0) {
    ReportNoData();
    return;
  }
  if (Position < 0 || Position > Count - 1) {
    ReportOutOfBounds();
    return;
  }
  FCurrent = Position;
  FCurrentKey = KeyAt(Position);
  Fire(OnNavigate);
}

void TQDB::First() {
  FBof = true;
  FEof = false;
  int P = 0;
  if (FKeyFilter.Filtered()) {
    P = FKeyFilter.ScanFirst(FMainIndex.Count(), CaseSensitive(), KeyAtFunction());
  }
  MoveTo(P);
  RefreshState();
}

void TQDB::Last() {
  FBof = false;
  FEof = true;
  int P = FMainIndex.Count() - 1;
  if (FKeyFilter.Filtered()) {
    P = FKeyFilter.ScanLast(FMainIndex.Count(), CaseSensitive(), KeyAtFunction());
  }
  MoveTo(P);
  RefreshState();
}

void TQDB::Next() {
  FEof = false;
  FBof = false;
  const int Count = FMainIndex.Count();
  int P = FCurrent;
  if (FKeyFilter.Filtered()) P = FKeyFilter.ScanNext(P, Count, CaseSensitive(), KeyAtFunction());
  if (P + 1 < Count) {
    MoveTo(P + 1);
  } else {
    FBof = false;
    FEof = true;
  }
  RefreshState();
}

void TQDB::Prior() {
  FBof = false;
  FEof = false;
  int P = FCurrent;
  if (FKeyFilter.Filtered()) P = FKeyFilter.ScanPrior(P, CaseSensitive(), KeyAtFunction());
  if (P - 1 < 0) {
    FBof = true;
    FEof = false;
  } else {
    MoveTo(P - 1);
  }
  RefreshState();
}

void TQDB::RefreshState() {
  if (!FKeyFilter.Filtered()) {
    FBof = FItemCount > 0 && FCurrent == 0;
    FEof = FItemCount > 0 && FCurrent == FItemCount - 1;
    return;
  }
  // With a filter the operations set the flags themselves; an aggressive refresh may only add
  // what a scan to the nearest matching key on each side shows.
  if (!FAggressiveUpdate) return;
  if (!FKeyFilter.AnyMatchBefore(FCurrent, CaseSensitive(), KeyAtFunction())) FBof = true;
  if (!FKeyFilter.AnyMatchAfter(FCurrent, FItemCount, CaseSensitive(), KeyAtFunction())) {
    FEof = true;
  }
}

bool TQDB::Find(const std::string& Key) {
  int index = 0;
  // A transfer looks up the keys of another store in ascending order, so the key's place is
  // usually just after the current item; FindNext answers as Find does, in fewer comparisons.
  if (!FMainIndex.FindNext(Key, FCurrent, index)) return false;
  // Keys that are different bytes may compare equal (case, ligatures, soft hyphens). Prefer
  // the entry whose key is the very same bytes, so that every item stays reachable by its
  // own key.
  if (FMainIndex.KeyView(index) != Key) {
    const bool cs = FMainIndex.CaseSensitive();
    for (int j = index - 1; j >= 0 && platform::CompareKeys(FMainIndex.GetKey(j), Key, cs) == 0;
         --j) {
      if (FMainIndex.GetKey(j) == Key) {
        index = j;
        break;
      }
    }
    for (int j = index + 1; FMainIndex.GetKey(index) != Key && j < FMainIndex.Count() &&
                            platform::CompareKeys(FMainIndex.GetKey(j), Key, cs) == 0;
         ++j) {
      if (FMainIndex.GetKey(j) == Key) index = j;
    }
  }
  MoveTo(index);
  Fire(OnFound);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Items

void TQDB::Get(TMemoryStream& Stream) {
  if (!FActive) throw EQDBNoFile(qdb_msg::kNoFile);
  if (FMainIndex.Count() == 0) {
    ReportNoData();
    return;
  }
  try {
    Stream.SetPosition(0);
    const std::string Key = CacheKeyOf(FMainIndex.GetObject(FCurrent));
    int cached = 0;
    if (FCache.Find(Key, cached)) {
      FCache.Fetch(Stream, cached);
    } else {
      // The item is read into a stream of its own size, so that the cache keeps exactly the
      // item's bytes even when the caller's stream already held longer content.
      TMemoryStream fresh;
      TMemoryStream& item = Stream.Size() == 0 ? Stream : fresh;
      ReadItem(*FMainIndex.GetObject(FCurrent), item);
      if (&item != &Stream) {
        Stream.SetPosition(0);
        Stream.Write(item.Data(), item.Size());
      }
      item.SetPosition(0);
      FCache.Store(item, Key);
    }
    Stream.SetPosition(0);
  } catch (...) {
    FItemUnreadable = true;
    RaiseIndexError(qdb_msg::kCorruptFile);
  }
}

void TQDB::ReadItem(const TIndex& E, TMemoryStream& Item) {
  const std::int64_t end = static_cast<std::int64_t>(E.FOffset) + E.FLength;
  if (E.FOffset < 0 || E.FLength < 0 || end > FDataSize) {
    throw std::out_of_range("item outside the data section");
  }
  Item.SetPosition(0);
  if (E.FFlags & qdb_format::kFlagCompressed) {
    FDataStream->Seek(E.FOffset, soFromBeginning);
    ExpandItem(*FDataStream, Item, E.FLength);
  } else if (E.FLength > 0) {
    Item.SetSize(E.FLength);
    if (FItemReader->ReadAt(E.FOffset, Item.Data(), E.FLength) != E.FLength) {
      throw std::out_of_range("short item");
    }
  }
}

void TQDB::ReadStoredBytes(const TIndex& Entry, TMemoryStream& Stored) {
  if (!FActive) throw EQDBNoFile(qdb_msg::kNoFile);
  try {
    if (!RangeInsideData(Entry, FDataSize)) {
      throw std::out_of_range("item outside the data section");
    }
    Stored.SetPosition(0);
    Stored.SetSize(Entry.FLength);
    if (Entry.FLength > 0 &&
        FItemReader->ReadAt(Entry.FOffset, Stored.Data(), Entry.FLength) != Entry.FLength) {
      throw std::out_of_range("short item");
    }
    Stored.SetPosition(0);
  } catch (...) {
    RaiseIndexError(qdb_msg::kCorruptFile);
  }
}

void TQDB::PackCopy(const std::string& DataFile, const std::string& IndexFile,
                    const std::string& Target) {
  if (!FActive) throw EQDBNoFile(qdb_msg::kNoFile);
  TContainerState copy;
  copy.FileName = Target;
  copy.Password = FContainer.Password;
  copy.Protected = FContainer.Protected;
  copy.DataWorkFile = DataFile;
  copy.IndexWorkFile = IndexFile;
  struct TForget {
    TContainerState& state;
    ~TForget() { ForgetPassword(state); }
  } forget{copy};
  PackFile(copy);
}

void TQDB::Delete() {
  if (!FActive) throw EQDBNoFile(qdb_msg::kNoFile);
  if (FReadOnly) {
    ReportReadOnly();
    return;
  }
  if (FMainIndex.Count() == 0) {
    ReportNoData();
    return;
  }
  FEditing = false;
  FInserting = false;
  FCache.Remove(CacheKeyOf(FMainIndex.GetObject(FCurrent)));
  FRecovered.erase(FMainIndex.GetObject(FCurrent));
  FCutKeys.erase(FMainIndex.GetObject(FCurrent));
  DeleteEntry(FMainIndex, FCurrent);
  if (FCurrent > 0) {
    MoveTo(FCurrent - 1);
  } else {
    FCurrentKey.clear();
  }
  FItemCount = FMainIndex.Count();
  Fire(OnDeleted);
  RefreshState();
}
