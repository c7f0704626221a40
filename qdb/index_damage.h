// What the index loader finds wrong with an index section that it could read only in part.
//
// A store whose index is damaged still opens and serves what it read, but the file is never
// rewritten: data-recovery practice says never write over damaged input. The index counts as
// damaged when
// - its entry count N is negative while whole entries follow it (they are not loaded);
// - whole entries follow the N entries, so N is too small (the further ones are not loaded);
// - a key was longer than 255 bytes (it is cut, and the entries after it are misread);
// - an entry's stored range lies outside the data section.
// A whole entry is a key of at most 255 bytes, its zero byte and 12 bytes whose range lies
// inside the data section. A tail that is not a whole entry (the zero byte of a new file, a
// few stray bytes) is no damage: the format lets a reader ignore it.
//
// A store opened for recovery reads the whole entries that follow a count that is too small
// (or negative) as well, and reads on after a cut key from its zero byte; the findings then
// say so.
//
// Findings() holds one sentence in plain words per condition; Reason() joins them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qdb/index_entry.h"

class TBFStream;

class TIndexDamage {
 public:
  void Reset();
  // entry_number counts from 1 in the order of the file.
  void NoteCutKey(std::int32_t entry_number);
  void NoteOutsideData(std::int32_t entry_number);
  // At the end of the load: the entry count N and the whole entries that follow the N entries
  // (that follow the count when N is negative), and whether the store was opened for
  // recovery (those entries were read as well). Builds the findings.
  void Finish(std::int32_t count, std::int32_t further_entries, bool further_read = false);

  bool Damaged() const { return !FFindings.empty(); }
  const std::string& Reason() const { return FReason; }
  const std::vector<std::string>& Findings() const { return FFindings; }
  // Whole entries after the ones read: what a salvage would recover.
  std::int32_t FurtherEntries() const { return FFurther; }

 private:
  std::int32_t FCutKeys = 0;
  std::int32_t FFirstCutKey = 0;
  std::int32_t FOutside = 0;
  std::int32_t FFirstOutside = 0;
  std::int32_t FFurther = 0;
  std::vector<std::string> FFindings;
  std::string FReason;
};

// True when the entry's stored range lies inside a data section of data_size bytes.
bool RangeInsideData(const TIndex& entry, std::int64_t data_size);

// Reads one whole entry at the index stream's cursor into key and entry (its flags as read).
// False, with the cursor left inside the fields read, when the bytes there do not form one.
bool ReadWholeEntry(TBFStream& index, std::int64_t data_size, std::string& key, TIndex& entry);

// Reads whole entries from the index stream's cursor on and returns how many there are before
// the first field that does not form one.
std::int32_t CountWholeEntries(TBFStream& index, std::int64_t data_size);
