/*
 * Builds and keeps the records of runs. BaseRecord fills in what every kind of record shares from
 * the view and the options. TransferRecord adds a transfer's report, and DryRunRecord adds the
 * scan's counts and damaged clips. KeepRecord writes the record and stores the chosen path on the
 * view, so a later record of the same run goes to that path.
 */
#include "app/cli/cli_records.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "app/run/program_version.h"
#include "app/v4/target_database.h"
#include "platform/file_identity.h"

TRunRecord BaseRecord(const TCliView& view, const TOptions& options, const char* kind) {
  TRunRecord record;
  record.Kind = kind;
  record.Program = ProgramAndVersion(kProgram);
  record.Started = view.Started();
  record.V3Folder = options.V3.value_or("");
  record.V4Folder = options.V4.value_or("");
  record.Mode = options.Fast ? "fast" : "default";
  record.Options = OptionsText(options);
  return record;
}

std::string KeepRecord(TCliView& view, const TOptions& options, TRunRecord record) {
  std::string problem;
  // A path already kept in this run takes precedence over --record. With neither, an empty path is
  // passed on.
  const std::string& chosen =
      view.record_path.empty() ? options.Record.value_or("") : view.record_path;
  const std::string path = KeepRecord(std::move(record), chosen, problem);
  // An empty path means the record could not be kept. The failure is reported through the view,
  // and the caller gets the empty path.
  if (path.empty()) {
    view.Fail(problem + " Give --record FILE to keep the record where it can be written.");
  }
  if (!path.empty()) view.record_path = path;
  return path;
}

std::string TransferRecord(TCliView& view, const TOptions& options, const TTransferReport& report,
                           int status) {
  // A transfer that never began writing keeps no record and returns an empty path.
  if (!report.WritingBegan) return {};
  TRunRecord record = BaseRecord(view, options, "transfer");
  FillFromReport(record, report);
  record.ExitStatus = status;
  return KeepRecord(view, options, std::move(record));
}

void DryRunRecord(TCliView& view, const TOptions& options, const TCategory& category,
                  const TScanSummary& summary, const std::string& outcome, int status) {
  // A dry run keeps a record only with --record.
  if (!options.Record) return;
  TRunRecord record = BaseRecord(view, options, "dry run");
  record.Database = TargetDatabasePath(*options.V4);
  record.DatabaseIdentity = platform::FileIdentity(record.Database);
  record.Category = CategoryName(category);
  record.CatID = category.Id;
  record.Outcome = outcome;
  record.ExitStatus = status;
  record.Counts = {
      {"clips in the version-3 folder", summary.Clips},
      {"clips already there", summary.AlreadyThere},
      {"clips with damaged data", static_cast<std::int64_t>(summary.DamagedClips.size())}};
  const std::vector<std::string> lines = DamageLines(summary);
  // The damaged clips' lines are taken to be the last ones DamageLines returns, one per damaged
  // clip and in the same order, so the earlier lines are skipped.
  const std::size_t first_clip = lines.size() - summary.DamagedClips.size();
  for (std::size_t i = 0; i < summary.DamagedClips.size(); ++i) {
    const std::string& line = lines[first_clip + i];
    // The reason is what follows the key's closing quote, its colon and a space, three characters
    // from the match. For example, a line ending "k1': bad size" keeps "bad size". A line without
    // "':" is kept whole.
    const std::size_t after_key = line.find("':");
    record.Clips.push_back({"damaged", summary.DamagedClips[i].Key,
                            after_key == std::string::npos ? line : line.substr(after_key + 3)});
  }
  const std::string path = KeepRecord(view, options, std::move(record));
  // The path is announced only when the record was kept. A failure has already been reported by
  // KeepRecord.
  if (!path.empty()) view.Out("The record of this dry run is " + path + ".");
}
