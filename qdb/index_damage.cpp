/*
 * Collects what is wrong with an index during a load and turns it into sentences, and reads raw
 * entries to decide which ones are whole. NoteCutKey and NoteOutsideData only count and remember
 * the first entry number. Finish reads those counters, so every Note call must come before it.
 * Only Finish fills the findings and the reason, so Damaged() stays false until it runs. Reset
 * clears all state for the next load. ReadWholeEntry checks one entry at the stream cursor, and
 * CountWholeEntries repeats it to count the run of whole entries.
 */
#include "qdb/index_damage.h"

#include "qdb/support/buffered_stream.h"
#include "text/counted.h"

// Assigning a default-built object zeroes every counter and empties both strings in one step.
void TIndexDamage::Reset() { *this = TIndexDamage(); }

void TIndexDamage::NoteCutKey(std::int32_t entry_number) {
  // The post-increment tests the old count, so only the first call records its entry number. For
  // calls with 5, 9 and 12, FFirstCutKey stays 5 and FCutKeys ends at 3.
  if (FCutKeys++ == 0) FFirstCutKey = entry_number;
}

void TIndexDamage::NoteOutsideData(std::int32_t entry_number) {
  if (FOutside++ == 0) FFirstOutside = entry_number;
}

void TIndexDamage::Finish(std::int32_t count, std::int32_t further_entries, bool further_read) {
  FFurther = further_entries;
  FFindings.clear();
  const char* const read_too = "; they were read as well";
  // A negative count with no whole entries after it adds no finding, and neither does any count
  // followed by zero further entries.
  if (count < 0 && further_entries > 0) {
    FFindings.push_back("the entry count is negative (" + std::to_string(count) + ") although " +
                        Counted(further_entries, "entry", "entries") + " follow it" +
                        (further_read ? read_too : "; none of them is shown"));
  } else if (further_entries > 0) {
    FFindings.push_back(
        "the entry count says " + std::to_string(count) + " but " +
        Counted(further_entries, "more whole entry follows", "more whole entries follow") +
        " them" +
        (further_read ? std::string(read_too)
                      : "; only the first " + Counted(count, "entry", "entries") + " are shown"));
  }
  // Which wording is used depends on further_read, because a recovery open reads on from the cut
  // key's zero byte.
  if (FCutKeys > 0) {
    FFindings.push_back(Counted(FCutKeys, "entry", "entries") +
                        " with a key longer than 255 bytes (the first is entry " +
                        std::to_string(FFirstCutKey) + "); the key is cut there" +
                        (further_read ? " (the entries after it were read as written)"
                                      : " and the entries after it are misread"));
  }
  if (FOutside > 0) {
    FFindings.push_back(Counted(FOutside, "entry", "entries") +
                        " pointing outside the data section (the first is entry " +
                        std::to_string(FFirstOutside) + ")");
  }
  // FReason is rebuilt from FFindings on every Finish, so a second Finish never appends to an
  // older reason.
  FReason.clear();
  for (const std::string& finding : FFindings) {
    if (!FReason.empty()) FReason += "; ";
    FReason += finding;
  }
}

bool RangeInsideData(const TIndex& entry, std::int64_t data_size) {
  // The sum is taken in 64 bits so that two large 32-bit fields cannot overflow. With offset
  // 2147483647 and length 10, the sum is 2147483657, which is larger than any smaller data_size.
  // An empty range at offset == data_size counts as inside.
  return entry.FOffset >= 0 && entry.FLength >= 0 &&
         static_cast<std::int64_t>(entry.FOffset) + entry.FLength <= data_size;
}

bool ReadWholeEntry(TBFStream& index, std::int64_t data_size, std::string& key, TIndex& entry) {
  // A key that was cut at 255 bytes fails here even though the read itself succeeded.
  if (!index.ReadString(key) || index.LastStringWasCut()) return false;
  std::int32_t flags = 0;
  // The fields are read in order (offset, length, flags), and the read stops at the first one that
  // fails.
  if (!index.ReadInteger(entry.FOffset) || !index.ReadInteger(entry.FLength) ||
      !index.ReadInteger(flags)) {
    return false;
  }
  // Flags are read as a signed word and cast, so their bit pattern is kept unchanged.
  entry.FFlags = static_cast<std::uint32_t>(flags);
  return RangeInsideData(entry, data_size);
}

std::int32_t CountWholeEntries(TBFStream& index, std::int64_t data_size) {
  std::int32_t count = 0;
  std::string key;
  TIndex entry;
  while (ReadWholeEntry(index, data_size, key, entry)) ++count;
  return count;
}
