// What a failed file operation means for the user, said in one place for every file the
// programs touch: which file or folder (its full path; for a work file also the temporary
// folder it is in and the file it serves), the reason in plain words (never an error number or
// a library's text alone), and the next step. The store's failures carry it after their own
// fixed text (RaisePlatformFileError, qdb/errors.h); the front ends use the same pieces for
// the faults they find themselves (a folder where a file belongs, a database that is not one).
#pragma once

#include <string>

#include "platform/file_error.h"

// The reason of a kind in plain words ("there is no such file or folder", "the drive is full",
// "permission denied"), followed by the system's own words when they add something.
std::string FaultReason(platform::FileErrorKind kind, const std::string& system_words = {});

// The next step for a fault of that kind on path (a sentence, ending in a full stop).
// temp_work says that path is one of the program's work files in the temporary folder, whose
// place the user chooses with an environment variable.
std::string FaultNextStep(platform::FileErrorKind kind, const std::string& path,
                          bool temp_work = false);

// What follows a failure's fixed text and a colon: the file that could not be used (unless the
// fixed text named it: file_said; for a work file or a copy made for file_name, that file, the
// folder it is in and the file it serves), the reason in plain words (unless the fixed text
// said it: reason_said), and the next step. "the work file W (a working copy of F in the
// temporary folder T) could not be written. Free some space on the drive that holds T ...".
std::string FileFaultText(const platform::EPlatformFileError& error, const std::string& file_name,
                          bool file_said, bool reason_said);

// No work file could be made for file_name: names the temporary folder (and the variable that
// chooses it), says why (it does not exist, cannot be written, the drive is full) and what to do.
std::string NoWorkFileText(const std::string& file_name);

// The text a failure without a fixed text of its own starts with ("The file PATH cannot be
// opened"), for the kinds the store's fixed texts do not cover (no permission, a read-only
// medium, a name too long, a folder in the way).
std::string FaultHeadline(const platform::EPlatformFileError& error, const std::string& file_name);
