// --undo RECORD: the transfer the record names taken back (app/run/undo_run.h), under the same
// locks as a transfer of its folder and database, with a record of its own (with --dry-run only
// when --record asks for one). Exit status: 0 all removed (or already gone), 3 some kept because
// they changed since, 1 a failure or a refusal, 130 stopped.
#pragma once

#include "app/cli/cli_options.h"

// The undo the options ask for; its exit status.
int UndoTransfer(const TOptions& options);
