/*
 * Builds the texts for a damaged version-3 file. CorruptFileText fills the store's corrupt-file
 * sentence and spells out what it asks. UnopenedFileText adds the cause, the caller's consequence
 * and the no-salvage sentence. SalvageHint describes the salvage command.
 */
#include "qdb/corrupt_file.h"

#include "qdb/errors.h"
#include "text/counted.h"
#include "text/format_message.h"

std::string CorruptFileText(const std::string& file) {
  return FormatMessage(qdb_msg::kCorruptFile, file) +
         " That is: first turn off Brevillon 3's automatic backups, so that its next backup "
         "does not replace the good copy of this file with the damaged one; then restore the "
         "file from that backup.";
}

std::string UnopenedFileText(const std::string& file, const std::string& consequence) {
  // With an empty consequence, "). " runs straight into kNothingToSalvage.
  return CorruptFileText(file) + " What is wrong: it cannot be opened at all (" + kUnopenedReason +
         "). " + consequence + kNothingToSalvage;
}

std::string SalvageHint(const std::string& file, std::int32_t further) {
  std::string hint = "qdb-tool salvage " + file +
                     " OUT copies every entry that can still be read into a new file OUT";
  // When further is zero or negative, nothing is added, so the hint ends right after OUT with a
  // full stop.
  if (further > 0) {
    hint += ", the " + Counted(further, "entry", "entries") +
            " beyond the damaged entry count included";
  }
  return hint + ".";
}
