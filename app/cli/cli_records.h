// The records brevillon-transfer-cli keeps of its runs (app/run/run_record.h): what every record
// says of the program and the options, where it goes (--record FILE, else the records folder;
// the end of a run rewrites the file its start wrote), and the records of a transfer and of a
// dry run. A record that cannot be kept does not change the run's outcome: a line on stderr
// says why, and what was written is in the database all the same.
#pragma once

#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/cli_view.h"
#include "app/run/run_record.h"
#include "app/run/transfer_report.h"
#include "app/v4/category.h"

// What every record of this program holds about the program and the run's start.
TRunRecord BaseRecord(const TCliView& view, const TOptions& options, const char* kind);

// Writes the record where --record says or in the records folder; its full path, or "" (and a
// line on stderr saying why) when it could not be written.
std::string KeepRecord(TCliView& view, const TOptions& options, TRunRecord record);

// The record of a transfer that got as far as writing; its path, or "" when none was kept.
std::string TransferRecord(TCliView& view, const TOptions& options, const TTransferReport& report,
                           int status);

// The dry run's record (only with --record): what the scan found, the damaged clips by key,
// and the outcome the run would have.
void DryRunRecord(TCliView& view, const TOptions& options, const TCategory& category,
                  const TScanSummary& summary, const std::string& outcome, int status);
