/*
 * Writes and reads the text record of one transfer or undo run. RecordText lays out a TRunRecord
 * as "name: value" facts, "count" lines, then tab-separated [clips] and [rows] sections, and
 * ParseRecord reads that layout back into a record. Values are escaped so that a tab or line break
 * inside one cannot split a field or a line, and keys are quoted. WriteRecord puts the text in a
 * ".part" file and replaces the target only once that file is whole; ReadRecord adds the path to
 * any error. FillFromReport turns a transfer report into a record, and KeepRecord picks the file
 * and stamps the end time.
 */
#include "app/run/run_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "app/run/transfer_ending.h"
#include "platform/file_identity.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/state_folder.h"
#include "platform/utf8.h"
#include "qdb/key_text.h"

namespace {

// Any line starting with '[' switches section; these two are the only ones whose lines are read.
constexpr const char* kClipsSection = "[clips]";
constexpr const char* kRowsSection = "[rows]";
// Marks a count among the facts; ParseRecord strips it to get the count's name.
constexpr const char* kCountPrefix = "count ";

// The facts, by the names the file gives them, with the record's field each one fills.
struct TFact {
  const char* Name;
  // A pointer to member, so one table drives both the writing and the reading of every text fact.
  std::string TRunRecord::*Field;
};
// The order here is the order facts are written; "category id" and "exit status" are written right
// after "category" and "outcome".
constexpr TFact kFacts[] = {
    {"kind", &TRunRecord::Kind},
    {"program", &TRunRecord::Program},
    {"started", &TRunRecord::Started},
    {"ended", &TRunRecord::Ended},
    {"version-3 folder", &TRunRecord::V3Folder},
    {"version-4 folder", &TRunRecord::V4Folder},
    {"database", &TRunRecord::Database},
    {"database identity", &TRunRecord::DatabaseIdentity},
    {"category", &TRunRecord::Category},
    {"mode", &TRunRecord::Mode},
    {"options", &TRunRecord::Options},
    {"undone record", &TRunRecord::Undone},
    {"outcome", &TRunRecord::Outcome},
    {"failure", &TRunRecord::Failure},
    {"verification", &TRunRecord::Verification},
};

// Makes a value fit on one tab-separated line: valid UTF-8 sequences are copied unchanged,
// backslash, tab, line feed and carriage return get two-character escapes, and other control
// bytes, DEL and bytes of invalid UTF-8 become \x with two lowercase hex digits.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const std::size_t start = at;
    // Only a byte of 0x80 or more can start a multi-byte sequence; one that DecodeUtf8 accepts is
    // copied whole, up to where it moved at.
    if (byte >= 0x80) {
      if (DecodeUtf8(text, at)) {
        out.append(text.substr(start, at - start));
        continue;
      }
    }
    // Everything below escapes this single byte.
    ++at;
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // For example byte 0x01 becomes "\x01" and a stray 0xff becomes "\xff".
        if (byte < 0x20 || byte >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", byte);
          out += hex;
        } else {
          out += static_cast<char>(byte);
        }
    }
  }
  return out;
}

// Returns -1 for a character that is not a hex digit; callers test for >= 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses Escaped: \t, \n, \r and \x with two hex digits give their byte, and any other escaped
// character stands for itself, so two backslashes give one. A backslash as the last character is
// kept, and a \x without two hex digits gives a plain 'x'.
std::string Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' || at + 1 == text.size()) {
      out += text[at];
      continue;
    }
    const char next = text[++at];
    if (next == 't') {
      out += '\t';
    } else if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 'x' && at + 2 < text.size() + 0 && HexValue(text[at + 1]) >= 0 &&
               HexValue(text[at + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
      // at now rests on the second digit; the loop's ++at moves past it.
      at += 2;
    } else {
      out += next;
    }
  }
  return out;
}

std::string DigestText(const TClipDigest& digest) {
  char text[40];
  // Each half is zero-padded to 16 lowercase digits, 32 in all, the only length DigestOf accepts.
  std::snprintf(text, sizeof text, "%016" PRIx64 "%016" PRIx64, digest[0], digest[1]);
  return text;
}

// Splits on every tab and unescapes each field; tabs inside values were written as \t, so every
// raw tab separates fields. A line with no tab gives one field, and a trailing tab gives an empty
// last field.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // With no tab left, npos - start is a huge count that substr clamps to the line's end.
    fields.push_back(Unescaped(line.substr(start, tab - start)));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The whole text must be the number: a stoll failure (no digits, out of range) and trailing
// characters such as "12x" both throw, naming what was read. Leading spaces and a sign pass, as
// stoll takes them.
std::int64_t Integer(const std::string& text, const char* what) {
  std::size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    throw ERecordError(std::string("its ") + what + " \"" + text + "\" is not a number");
  }
  return value;
}

// Reads what DigestText writes: exactly 32 hex digits in either case, the first 16 giving half 0
// and the last 16 half 1, most significant digit first.
TClipDigest DigestOf(const std::string& text) {
  if (text.size() != 32 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; })) {
    throw ERecordError("its digest \"" + text + "\" is not 32 hexadecimal digits");
  }
  TClipDigest digest{};
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i < 16; ++i) {
      digest[half] = digest[half] * 16 + static_cast<std::uint64_t>(HexValue(text[half * 16 + i]));
    }
  }
  return digest;
}

// The key as a record writes it ("'KEY'", escaped as messages escape keys) and back to bytes.
std::string KeyText(const std::string& key) { return QuotedKey(key); }

// Text not wrapped in single quotes is taken as the key itself; inside the quotes two backslashes
// give one and \x with two hex digits gives that byte, while any other character, a lone backslash
// included, is copied.
std::string KeyOf(const std::string& text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return text;
  std::string key;
  const std::string_view inner(text.data() + 1, text.size() - 2);
  for (std::size_t at = 0; at < inner.size(); ++at) {
    if (inner[at] == '\\' && at + 1 < inner.size() && inner[at + 1] == '\\') {
      key += '\\';
      ++at;
    } else if (inner[at] == '\\' && at + 3 < inner.size() + 0 && inner[at + 1] == 'x' &&
               HexValue(inner[at + 2]) >= 0 && HexValue(inner[at + 3]) >= 0) {
      key += static_cast<char>(HexValue(inner[at + 2]) * 16 + HexValue(inner[at + 3]));
      at += 3;
    } else {
      key += inner[at];
    }
  }
  return key;
}

// Formats the current local time; only when the format holds "%H:%M:%S" is " +HHMM" or " -HHMM"
// appended, so file-name stamps with dashes get none.
std::string TimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  // Copied at once: both calls share one buffer (the programs call them on one thread).
  if (const std::tm* got = std::localtime(&now)) local = *got;
  if (const std::tm* got = std::gmtime(&now)) utc = *got;
  char text[64] = "";
  std::strftime(text, sizeof text, format, &local);
  if (std::string_view(format).find("%H:%M:%S") == std::string_view::npos) return text;
  // The offset from UTC, worked out by hand: strftime's %z is a zone name on Windows.
  int minutes = (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  // The year weighs more than any day of the year, so only the sign matters: local 01:30 on the
  // first day of a year against UTC 22:30 the day before gives -1260 minutes, day > 0, and 180
  // minutes, " +0300".
  const int day = (local.tm_year - utc.tm_year) * 1000 + (local.tm_yday - utc.tm_yday);
  if (day > 0) minutes += 24 * 60;
  if (day < 0) minutes -= 24 * 60;
  char offset[16];
  std::snprintf(offset, sizeof offset, " %c%02d%02d", minutes < 0 ? '-' : '+',
                std::abs(minutes) / 60, std::abs(minutes) % 60);
  return std::string(text) + offset;
}

}  // namespace

// A count the record lacks reads as 0, the same as a count of zero.
std::int64_t TRunRecord::Count(const std::string& name) const {
  for (const auto& [count_name, value] : Counts) {
    if (count_name == name) return value;
  }
  return 0;
}

// The format line comes first because ParseRecord refuses text without it. Empty facts are left
// out, which reads back as the same empty values.
std::string RecordText(const TRunRecord& record) {
  std::string text;
  text += std::string("# ") + kRecordFormat + "\n";
  text +=
      "# What one run of Brevillon Data Transfer did. \"name: value\" lines describe the run;\n"
      "# below [clips] one line per clip named by key (cause, key, what happened), below [rows]\n"
      "# one line per row written (row id, row digest, Blobs row id, payload digest, what, key),\n"
      "# fields separated by tabs. brevillon-transfer-cli --undo FILE takes a transfer back.\n";
  auto fact = [&text](const char* name, const std::string& value) {
    if (!value.empty()) text += std::string(name) + ": " + Escaped(value) + "\n";
  };
  for (const TFact& each : kFacts) {
    fact(each.Name, record.*each.Field);
    // The test is on CatID alone, so the id is written even when the category name is empty.
    if (std::string_view(each.Name) == "category" && record.CatID) {
      text += "category id: " + std::to_string(*record.CatID) + "\n";
    }
    if (std::string_view(each.Name) == "outcome" && record.ExitStatus) {
      text += "exit status: " + std::to_string(*record.ExitStatus) + "\n";
    }
  }
  for (const auto& [name, value] : record.Counts) {
    text += kCountPrefix + Escaped(name) + ": " + std::to_string(value) + "\n";
  }
  // Only rows written anew are summarised as ranges; ParseRecord finds no fact of this name and
  // ignores the line.
  std::vector<std::int64_t> ids;
  ids.reserve(record.Rows.size());
  for (const TRecordRow& row : record.Rows) {
    if (row.What == "written") ids.push_back(row.RowId);
  }
  if (!ids.empty()) text += "CLIPDATA rows: " + RowRanges(ids) + "\n";
  text += std::string("\n") + kClipsSection + "\n";
  for (const TRecordClip& clip : record.Clips) {
    text += Escaped(clip.Cause) + "\t" + KeyText(clip.Key) + "\t" + Escaped(clip.Reason) + "\n";
  }
  text += std::string("\n") + kRowsSection + "\n";
  for (const TRecordRow& row : record.Rows) {
    // A row without a Blobs row gets "-" for both the Blobs id and the payload digest.
    text += std::to_string(row.RowId) + "\t" + DigestText(row.Row) + "\t" +
            (row.BlobId ? std::to_string(*row.BlobId) : "-") + "\t" +
            (row.BlobId ? DigestText(row.Payload) : "-") + "\t" + Escaped(row.What) + "\t" +
            KeyText(row.Key) + "\n";
  }
  return text;
}

// Reads lines ending in LF or CRLF, skipping blank ones. '#' lines are comments, except the format
// line, which must appear somewhere. Before any section a line is a fact, and a line without ": "
// or with an unknown name is ignored. Each error gets the file's line number.
TRunRecord ParseRecord(const std::string& text) {
  TRunRecord record;
  // So that a file without a kind line gives an empty kind rather than what a default-built record
  // holds.
  record.Kind.clear();
  bool format_seen = false;
  std::string section;
  std::size_t start = 0;
  std::size_t line_number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (line == std::string("# ") + kRecordFormat) format_seen = true;
      continue;
    }
    if (line.front() == '[') {
      section = line;
      continue;
    }
    try {
      if (section == kClipsSection) {
        const std::vector<std::string> fields = Fields(line);
        // Fields beyond the three, or the six below, are ignored.
        if (fields.size() < 3) throw ERecordError("a clip line has fewer than three fields");
        record.Clips.push_back({fields[0], KeyOf(fields[1]), fields[2]});
      } else if (section == kRowsSection) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() < 6) throw ERecordError("a row line has fewer than six fields");
        TRecordRow row;
        row.RowId = Integer(fields[0], "row id");
        row.Row = DigestOf(fields[1]);
        // "-" means no Blobs row: BlobId stays empty, the payload digest keeps its default and the
        // fourth field is not read.
        if (fields[2] != "-") {
          row.BlobId = Integer(fields[2], "Blobs row id");
          row.Payload = DigestOf(fields[3]);
        }
        row.What = fields[4];
        row.Key = KeyOf(fields[5]);
        record.Rows.push_back(std::move(row));
      } else if (section.empty()) {
        // Only the first ": " splits, so a value may itself contain ": ".
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        const std::string value = Unescaped(line.substr(colon + 2));
        if (name == "category id") {
          record.CatID = Integer(value, "category id");
        } else if (name == "exit status") {
          record.ExitStatus = static_cast<int>(Integer(value, "exit status"));
        } else if (name.starts_with(kCountPrefix)) {
          record.Counts.emplace_back(name.substr(std::string_view(kCountPrefix).size()),
                                     Integer(value, "count"));
        } else {
          for (const TFact& each : kFacts) {
            if (name == each.Name) record.*each.Field = value;
          }
        }
      }
    } catch (const ERecordError& e) {
      // line_number counts blank and comment lines too, so it matches the file's own numbering.
      throw ERecordError("line " + std::to_string(line_number) + ": " + e.what());
    }
  }
  // Checked only after the whole text, so a file without the format line fails even if every line
  // parses.
  if (!format_seen) {
    throw ERecordError(std::string("it does not begin with \"# ") + kRecordFormat + "\"");
  }
  return record;
}

void WriteRecord(const std::string& path, const TRunRecord& record) {
  const std::string folder = platform::ExtractFilePath(path);
  // Missing folders are made first; failing that, nothing is written.
  if (!folder.empty() && !platform::DirectoryExists(folder) && !platform::MakeFolders(folder)) {
    throw ERecordError("The record could not be written to " + path +
                       ": its folder cannot be made.");
  }
  const std::string text = RecordText(record);
  const std::string temporary = path + ".part";
  try {
    {
      TFileStream file(temporary, fmCreate);
      // A short write counts as a failure.
      if (file.Write(text.data(), static_cast<std::int64_t>(text.size())) !=
          static_cast<std::int64_t>(text.size())) {
        throw ERecordError("the file could not be written whole");
      }
      // Synced and closed before the replacement, so the target is replaced only by a complete
      // file.
      file.Sync();
      file.Close();
    }
    platform::ReplaceFile(temporary, path);
  } catch (const std::exception& e) {
    // On any failure the ".part" file is removed and the target keeps whatever it held before.
    platform::DeleteFile(temporary);
    throw ERecordError("The record could not be written to " + path + ": " + e.what());
  }
}

TRunRecord ReadRecord(const std::string& path) {
  std::string text;
  try {
    TFileStream file(path, fmOpenRead);
    text.resize(static_cast<std::size_t>(file.Size()));
    std::int64_t got = 0;
    // Reads until Size bytes arrive or a read returns nothing; the text is cut to what arrived.
    while (got < static_cast<std::int64_t>(text.size())) {
      const std::int64_t read =
          file.Read(text.data() + got, static_cast<std::int64_t>(text.size()) - got);
      if (read <= 0) break;
      got += read;
    }
    text.resize(static_cast<std::size_t>(got));
  } catch (const std::exception& e) {
    throw ERecordError("The record " + path + " cannot be read: " + e.what() + ".");
  }
  // Parse errors are kept apart from reading errors so the message says which one happened.
  try {
    return ParseRecord(text);
  } catch (const ERecordError& e) {
    throw ERecordError("The file " + path +
                       " is not a record of a run that can be used: " + e.what() + ".");
  }
}

std::string RecordTimeNow() { return TimeText("%Y-%m-%d %H:%M:%S"); }

// Empty when the system names no state folder; callers pass that on as "no record kept".
std::string RecordsFolder() {
  const std::string state = platform::StateFolder();
  if (state.empty()) return {};
  return state + platform::kPathSeparator + "records";
}

// If the stamped name is taken, " 2", " 3" and so on are tried: "... transfer.txt" taken gives
// "... transfer 2.txt".
std::string DefaultRecordPath(const std::string& kind) {
  const std::string folder = RecordsFolder();
  if (folder.empty()) return {};
  const std::string stem =
      folder + platform::kPathSeparator + TimeText("%Y-%m-%d %H-%M-%S") + " " + kind;
  std::string path = stem + ".txt";
  for (int n = 2; platform::FileExists(path); ++n) {
    path = stem + " " + std::to_string(n) + ".txt";
  }
  return path;
}

// Joins runs of consecutive ids in the order given, without sorting: {5, 6, 7, 9} gives "5-7, 9",
// {3, 3} gives "3, 3", and no ids give "".
std::string RowRanges(const std::vector<std::int64_t>& ids) {
  std::string text;
  std::size_t at = 0;
  while (at < ids.size()) {
    std::size_t end = at;
    while (end + 1 < ids.size() && ids[end + 1] == ids[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(ids[at]);
    if (end > at) text += "-" + std::to_string(ids[end]);
    at = end + 1;
  }
  return text;
}

// The record is taken by value, so stamping Ended leaves the caller's copy as it was. Returns the
// path written, or empty with problem set.
std::string KeepRecord(TRunRecord record, const std::string& path, std::string& problem) {
  const std::string kind = record.Kind.find("undo") != std::string::npos ? "undo" : "transfer";
  const std::string target = path.empty() ? DefaultRecordPath(kind) : path;
  if (target.empty()) {
    problem =
        "No record of this run was kept: the system names no home folder to keep it in (the "
        "user's state folder).";
    return {};
  }
  // A record kept while the run is still going has no end time.
  if (record.Outcome != kOutcomeRunning) record.Ended = RecordTimeNow();
  try {
    WriteRecord(target, record);
  } catch (const ERecordError& e) {
    problem = e.what();
    return {};
  }
  return target;
}

namespace {

// kCancelled is written as "refused"; kFailed and any value not listed give "failed".
const char* OutcomeName(TTransferEnd end) {
  switch (end) {
    case TTransferEnd::kDone:
      return "done";
    case TTransferEnd::kNothingToDo:
      return "nothing to write";
    case TTransferEnd::kCancelled:
      return "refused";
    case TTransferEnd::kStopped:
      return "stopped";
    case TTransferEnd::kFailed:
      break;
  }
  return "failed";
}

}  // namespace

// Replaces Counts but appends to Clips and Rows; verification differences go in before the other
// clip entries, with an empty key.
void FillFromReport(TRunRecord& record, const TTransferReport& report) {
  record.Database = report.Database;
  record.DatabaseIdentity = platform::FileIdentity(report.Database);
  record.Outcome = OutcomeName(report.End);
  record.Category = report.Category;
  record.CatID = report.CatID;
  record.Failure = report.Failure.empty() ? std::string() : report.Failure;
  if (!report.FailureConcerns.empty()) record.Failure += " (" + report.FailureConcerns + ")";
  record.Counts = {
      {"clips in the version-3 folder", report.Scan.Clips},
      {"clips to write", report.ToWrite},
      {"clips written", report.Written},
      {"payloads written", report.Payloads},
      {"clips completed", static_cast<std::int64_t>(report.Completed.size())},
      {"clips skipped as already there", report.SkippedExisting},
      {"clips with damaged data", static_cast<std::int64_t>(report.Partial.size())},
      {"clips recovered", static_cast<std::int64_t>(report.Recovered.size())},
      {"clips the database did not take", static_cast<std::int64_t>(report.NotTaken.size())},
  };
  // The rolled-back count appears only when the report has one.
  if (report.RolledBack) record.Counts.emplace_back("clips rolled back", *report.RolledBack);
  if (report.Verification) {
    record.Verification =
        report.Verification->Identical()
            ? VerifiedLine(*report.Verification)
            : "differences: " + std::to_string(report.Verification->Differences.size());
    for (const std::string& difference : report.Verification->Differences) {
      record.Clips.push_back({"verification", "", difference});
    }
  } else if (!report.Rows.empty()) {
    record.Verification = "not done";
  }
  for (const TClipEntry& entry : ClipEntries(report)) {
    record.Clips.push_back({entry.Cause, entry.Key, entry.Text});
  }
  for (const TWrittenClip& clip : report.Rows) {
    TRecordRow row;
    row.RowId = clip.RowId;
    row.Row = clip.Row;
    row.BlobId = clip.BlobId;
    row.Payload = clip.Payload;
    // A claimed Blobs row wins over completed; only "written" rows enter the CLIPDATA rows
    // summary.
    row.What = clip.Claimed ? "linked" : clip.Completed ? "completed" : "written";
    row.Key = clip.Key;
    record.Rows.push_back(std::move(row));
  }
}
