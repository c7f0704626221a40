// What every message about a corrupt version-3 file says, in the transfer's messages and
// qdb-tool's alike: it starts with the store's own sentence ("The file %s is corrupt. Disable
// automatic backups and restore.") and goes on to say what that asks of the user, and what
// qdb-tool salvage can recover from such a file.
#pragma once

#include <cstdint>
#include <string>

// The sentence for file, then what it means: turn version 3's automatic backups off, so that
// the damaged file does not replace the good backup, then restore the file from that backup.
std::string CorruptFileText(const std::string& file);

// Why a file that does not open as corrupt could not be read.
inline constexpr const char* kUnopenedReason =
    "its header or index cannot be read; it may be cut short";

// For a file that cannot be opened at all: salvage cannot recover anything, the keys are gone.
inline constexpr const char* kNothingToSalvage =
    "Nothing can be recovered from it, not even with qdb-tool salvage: its index, which holds "
    "the keys, is missing or cannot be read (the file may be cut short), and without the keys "
    "no entry can be found.";

// The message about a file that cannot be opened at all: CorruptFileText, what is wrong, then
// consequence (a sentence or more, ending with a space; may be empty) and kNothingToSalvage.
std::string UnopenedFileText(const std::string& file, const std::string& consequence = {});

// For a file that opens with a damaged index: what "qdb-tool salvage FILE OUT" copies, naming
// the whole entries beyond a damaged entry count when there are some (further).
std::string SalvageHint(const std::string& file, std::int32_t further);
