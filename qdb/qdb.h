// TQDB: a keyed store of variable-length items kept in one QDB container file.
//
// Assigning FileName opens the file (creating a missing one as the empty container), unpacks
// its two sections into private work files, loads the whole key index into memory and makes
// the first main item current. Items are read with Get from the data work file (through the
// item cache, expanded when stored compressed). Every close rewrites the file from the work
// files unless ReadOnly is set or the index was found damaged at load (Damaged()): a file the
// store could not read whole is never written over.
//
// Recovery: a store whose Recovery is set when its file is assigned also reads the whole
// entries that follow an entry count that is too small (or negative), and serves them in key
// order with the rest; Recovered(Position) tells them apart. After a key longer than 255 bytes
// it reads on from that key's zero byte, so the entries after it are read as written (the
// entry keeps its cut key; KeyWasCut tells). Such a file is damaged, so the store never
// rewrites it: it stays byte for byte as it was.
//
// Closing: assigning an empty FileName (SetFileName("")) closes the file and reports any
// failure as an exception; owners call it before destruction. The destructor closes only a
// file that is still open, and because a destructor must not throw, a failure there is written
// to stderr (and handed to OnCloseFailure when assigned) instead of being lost; the container
// keeps its former content in that case.
//
// Failures are EQDBError exceptions (qdb/errors.h). Three of them (no data, out of bounds,
// read-only) become calls of WarnNoData, WarnOutOfBounds or WarnReadOnly when assigned.
// Everything runs on one thread; handlers must not use the store while it loads or closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/component.h"
#include "platform/file_stream.h"
#include "platform/memory_stream.h"
#include "qdb/index_damage.h"
#include "qdb/protect/container.h"
#include "qdb/support/item_cache.h"
#include "qdb/support/key_filter.h"
#include "qdb/support/key_list.h"
#include "qdb/support/read_ahead.h"

enum TProgressOrigin { prStart, prFinish, prSave, prPack, prKeyList, prCompress };
using TPercentage = int;

class TQDB;
using TNotifyEvent = std::function<void(TQDB& Sender)>;
using TProgressEvent = std::function<void(TQDB& Sender, TPercentage Percent, TProgressOrigin Kind)>;
using TConfirmEvent = std::function<void(TQDB& Sender, bool& OK)>;
using TPasswordEvent = std::function<void(TQDB& Sender, std::string& Password)>;

class TQDB : public TComponent {
 public:
  explicit TQDB(TComponent* owner = nullptr);
  ~TQDB() override;

  // Virtual operations, in their slot order.
  virtual void Cancel();
  virtual void Delete();
  virtual void Edit();
  virtual void Insert();
  virtual void Post();
  virtual void SetFileName(const std::string& Value);
  virtual void First();
  virtual void Last();
  virtual void Next();
  virtual void Prior();
  virtual void Reserved();

  // Navigation and lookup.
  bool Find(const std::string& Key);
  void MoveTo(int Position);
  void RefreshState();
  std::string KeyAt(int Position);

  // Item retrieval: the current main item's bytes into Stream, from position 0.
  void Get(TMemoryStream& Stream);

  // State.
  bool Active() const { return FActive; }
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool Editing() const { return FEditing; }
  bool Inserting() const { return FInserting; }
  const std::string& CurrentKey() const { return FCurrentKey; }
  int ItemCount() const { return FItemCount; }
  int Current() const { return FCurrent; }
  bool CaseSensitive() const { return FMainIndex.CaseSensitive(); }
  std::int32_t RecordedFileAge() const { return FContainer.FileAge; }
  const std::string& DataWorkFile() const { return FContainer.DataWorkFile; }
  const std::string& IndexWorkFile() const { return FContainer.IndexWorkFile; }

  // Read access to the indexes, for inspection tools and tests.
  const TIndexList& MainIndex() const { return FMainIndex; }
  const TIndexList& SystemIndex() const { return FSystemIndex; }
  // True when the main keys stood in the file out of our comparison's order and were sorted
  // at load (a file written under another collation, or a damaged one).
  bool IndexWasReordered() const { return FIndexReordered; }

  // True when the open file's index could be read only in part (qdb/index_damage.h: a wrong
  // entry count, a key longer than 255 bytes, an entry outside the data section). A damaged
  // store serves what it read, and closing it leaves the file byte for byte as it was,
  // whatever SaveOnClose says. DamageReason says why in plain words ("" when not damaged);
  // DamageFindings has one sentence per condition; FurtherEntries counts the whole entries
  // that follow the ones read.
  bool Damaged() const { return FDamage.Damaged(); }
  const std::string& DamageReason() const { return FDamage.Reason(); }
  const std::vector<std::string>& DamageFindings() const { return FDamage.Findings(); }
  std::int32_t FurtherEntries() const { return FDamage.FurtherEntries(); }
  // True once Get failed to read an item of the open file (its bytes do not expand, or lie
  // beyond the data): the file is damaged there, so closing leaves it byte for byte as it was,
  // its modification time included, as for a damaged index.
  bool ItemUnreadable() const { return FItemUnreadable; }

  // Recovery (see above): takes effect when the next file is assigned.
  bool Recovery() const { return FRecovery; }
  void SetRecovery(bool Value) { FRecovery = Value; }
  // The entries (main and system) read from beyond the entry count, with Recovery set.
  std::int32_t RecoveredEntries() const { return FRecoveredEntries; }
  // True when the main item at Position was read from beyond the entry count.
  bool Recovered(int Position) const;
  // True when the entry's key stood in the file longer than 255 bytes and was cut.
  bool KeyWasCut(const TIndex& Entry) const;

  // The stored bytes of one entry of MainIndex() or SystemIndex(), as stored (not expanded),
  // into Stored from position 0. An entry outside the data section, or bytes that cannot be
  // read, raise EQDBIndexError with the corrupt-file message.
  void ReadStoredBytes(const TIndex& Entry, TMemoryStream& Stored);
  // Packs a data work file and an index work file made by the caller into a new container at
  // Target, with the protection and password of the open file; the work files stay the
  // caller's. Target is replaced whole (see PackFile); callers that must not replace a file
  // make it themselves first.
  void PackCopy(const std::string& DataFile, const std::string& IndexFile,
                const std::string& Target);

  // Published properties.
  std::string AboutAuthor() const { return FAboutAuthor; }
  void SetAboutAuthor(const std::string&) {}
  std::string AboutVersion() const { return FAboutVersion; }
  void SetAboutVersion(const std::string&) {}
  bool AggressiveUpdate() const { return FAggressiveUpdate; }
  void SetAggressiveUpdate(bool Value) { FAggressiveUpdate = Value; }
  int CacheFrequency() const;
  void SetCacheFrequency(int Value);
  int CacheSize() const;
  void SetCacheSize(int Value);
  bool Compression() const { return FCompression; }
  void SetCompression(bool Value) { FCompression = Value; }
  const std::string& FileName() const { return FContainer.FileName; }
  const std::string& Filter() const { return FKeyFilter.Filter(); }
  void SetFilter(const std::string& Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool SaveOnClose() const { return FSaveOnClose; }
  void SetSaveOnClose(bool Value) { FSaveOnClose = Value; }
  bool ExpandedFileNames() const { return FExpandedFileNames; }
  void SetExpandedFileNames(bool Value) { FExpandedFileNames = Value; }
  bool UseGrepMatch() const { return FKeyFilter.UseGrepMatch(); }
  void SetUseGrepMatch(bool Value);

  // Published events (called with the store as Sender, only when assigned).
  TNotifyEvent OnNavigate, OnFound, OnDeleted, OnFileAssigned;
  TProgressEvent ProgressUpdate;
  TConfirmEvent BeforeOverWrite, BeforeKill;
  TPasswordEvent OnDemandPassword;
  TNotifyEvent WarnNoData, WarnOutOfBounds, WarnReadOnly;
  TNotifyEvent AfterCancel, AfterDelete, AfterEdit, AfterInsert, AfterPost, BeforeCancel,
      BeforeDelete, BeforeEdit, BeforeInsert, BeforePost, OnAdded, OnChanged, OnKilled;
  // Told about a close that failed inside the destructor (message), where it cannot throw.
  std::function<void(const std::string& Message)> OnCloseFailure;

  // Reporting routines: call the Warn handler when assigned, otherwise raise.
  void ReportNoData();
  void ReportOutOfBounds();
  void ReportReadOnly();
  [[noreturn]] void RaiseIndexError(const std::string& Message);

  // Progress reporting shared by loading and writing back.
  void ProgressStart(int Count, TProgressOrigin Origin);
  void ProgressTick(int I);
  void ProgressDone();

  // The two key tests the filter can use, with the key index's case mode; navigation calls
  // the one UseGrepMatch selects, and only while Filter is not empty.
  bool SimpleMatch(const std::string& Key, const std::string& Filter) const;
  bool GrepMatch(const std::string& Key, const std::string& Filter) const;

 protected:
  void OpenFile();
  void CreateEmptyFile();
  void LoadIndex();
  void CloseFile();
  void WriteBack();
  bool FindSystem(const std::string& Key);
  bool ReadSystemFlag(const std::string& Key);
  // Reads the stored bytes of the system item last found by FindSystem, as stored.
  void ReadSystemItem(std::string& Buffer);

 private:
  TKeyFilter::TKeyAtFunction KeyAtFunction() {
    return [this](std::int32_t position) { return KeyAt(position); };
  }
  void EnsureMainOrder();
  // The steps of LoadIndex. Forgets what the last load found (damage, cut keys, recovered
  // entries).
  void ForgetLoadedIndex();
  // Unpacks the container into its work files, opens the data work file for the items and
  // returns the index work file, opened for reading.
  std::unique_ptr<TBFStream> OpenWorkFiles();
  // Reads the entry count N and the N entries after it into the two indexes (in the file's
  // order); returns N.
  std::int32_t ReadIndexEntries(TBFStream& Index);
  // Reads entry I (counted from 1) and adds it to its index, noting a cut key or a stored range
  // outside the data section.
  void ReadIndexEntry(TBFStream& Index, std::int32_t I);
  // After the N entries: what lies beyond them (taken in with Recovery, counted otherwise), the
  // main index in navigation order and the cursors at its start.
  void FinishIndex(TBFStream& Index, std::int32_t N);
  // With Recovery: adds the whole entries after the N entries; returns how many there are.
  std::int32_t LoadFurtherEntries(TBFStream& Index);
  void ResetAfterFailure();
  // Reads the stored item E into an empty stream, expanding it when stored compressed.
  void ReadItem(const TIndex& E, TMemoryStream& Item);
  void Fire(const TNotifyEvent& Event) {
    if (Event) Event(*this);
  }

  TIndexList FMainIndex;
  TIndexList FSystemIndex;
  TCacheList FCache;
  std::unique_ptr<TFileStream> FDataStream;
  // Reads uncompressed items from FDataStream; a walk over items stored one after the other
  // then costs a system call per 64 KiB rather than two per item.
  std::unique_ptr<TReadAhead> FItemReader;
  // The data work file's size, taken once at load: the store never writes to it while open,
  // and every item read checks its range against it.
  std::int64_t FDataSize = 0;
  TContainerState FContainer;

  bool FActive = false;
  int FCurrent = 0;
  std::string FCurrentKey;
  int FItemCount = 0;
  bool FBof = false;
  bool FEof = false;
  bool FEditing = false;
  bool FInserting = false;
  int FSystemCurrent = 0;
  bool FIndexReordered = false;
  TIndexDamage FDamage;
  bool FItemUnreadable = false;
  bool FRecovery = false;
  std::int32_t FRecoveredEntries = 0;
  // The main entries read from beyond the entry count (by address; never dereferenced).
  std::unordered_set<const TIndex*> FRecovered;
  std::unordered_set<const TIndex*> FCutKeys;

  int FProgressStep = 1;
  TProgressOrigin FProgressOrigin = prStart;

  std::string FAboutAuthor;
  std::string FAboutVersion;
  bool FAggressiveUpdate = false;
  bool FCompression = false;
  TKeyFilter FKeyFilter;
  bool FReadOnly = false;
  bool FSaveOnClose = true;
  bool FExpandedFileNames = true;
};
