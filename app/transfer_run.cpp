#include "app/transfer_run.h"

#include <charconv>

#include "app/batch_writer.h"
#include "app/clip_record.h"
#include "app/target_database.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"

namespace {

constexpr std::string_view kIdMarker = "InternalID:";

std::string_view View(const TMemoryStream& stream) {
  return {reinterpret_cast<const char*>(stream.Data()), static_cast<std::size_t>(stream.Size())};
}

}  // namespace

std::string CategoryEntry(std::string_view name, std::string_view id) {
  std::string entry(name);
  entry += kCategoryMarker;
  entry += id;
  return entry;
}

std::optional<std::int64_t> ParseCategoryId(std::string_view entry) {
  // Entries end with the marker and the id, so a marker inside the name comes earlier.
  const std::size_t at = entry.rfind(kIdMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string digits = DecodeField(entry.substr(at + kIdMarker.size()));
  const char* begin = digits.data();
  const char* end = digits.data() + digits.size();
  std::int64_t id = 0;
  const auto [stop, error] = std::from_chars(begin, end, id);
  if (error != std::errc() || stop != end) return std::nullopt;
  return id;
}

std::string FastFailureNote(std::int64_t committed) {
  return std::to_string(committed) +
         " clips were committed; the clips of the unfinished batch were rolled back.";
}

std::int64_t RunTransfer(ITransferView& view, IClipSource& details, IClipSource& hotkeys,
                         IClipSource& notes, IClipSource& items, const std::string& v4_folder,
                         const TWriteMode& mode) {
  if (view.CategoryIndex() < 0) {
    view.ShowMessage(transfer_msg::kSelectCategory);
    return 0;
  }
  // The id is checked before the database is opened, so that a wrong entry writes nothing.
  const std::string entry = view.CategoryText();
  const std::optional<std::int64_t> cat_id = ParseCategoryId(entry);
  if (!cat_id) {
    throw ETransferError(FormatMessage(transfer_msg::kBadCategoryId, entry));
  }

  TTargetDatabase database;  // its destructor closes both connections after a failure
  if (mode.Fast) database.UseBatches(mode.BusyTimeout);
  database.OpenMain(TargetDatabasePath(v4_folder));
  std::optional<TBatchWriter> batches;
  if (mode.Fast) batches.emplace(database, mode.BatchClips);

  view.SetStatusText(transfer_msg::kPleaseWait);
  view.SetStartEnabled(false);

  std::int64_t count = 0;
  try {
    details.First();
    for (;;) {
      TMemoryStream details_item;
      details.Get(details_item);
      const std::string key = details.CurrentKey();

      std::optional<TMemoryStream> hotkey_item;
      if (hotkeys.Find(key)) hotkeys.Get(hotkey_item.emplace());
      std::optional<TMemoryStream> note_item;
      if (notes.Find(key)) notes.Get(note_item.emplace());

      std::optional<std::string_view> hotkey_bytes;
      if (hotkey_item) hotkey_bytes = View(*hotkey_item);
      std::optional<std::string_view> note_bytes;
      if (note_item) note_bytes = View(*note_item);
      const TClipRow row = BuildClipRow(*cat_id, View(details_item), hotkey_bytes, note_bytes);
      const std::int64_t clip_id = batches ? batches->WriteRow(row) : database.InsertClip(row);

      if (items.Find(key)) {
        TMemoryStream payload;
        items.Get(payload);
        const auto size = static_cast<std::size_t>(payload.Size());
        if (batches) {
          batches->WritePayload(payload.Data(), size, clip_id);
        } else {
          database.InsertPayload(payload.Data(), size, clip_id);
        }
      }
      if (batches) batches->EndClip();

      ++count;
      view.SetStatusText(std::to_string(count) + transfer_msg::kItemsInserted);
      view.ProcessMessages();
      if (details.Eof()) break;
      details.Next();
    }
    if (batches) batches->Flush();
  } catch (const std::exception& e) {
    if (!batches) throw;
    batches->Abandon();
    throw EFastTransferFailed(e.what(), batches->Committed());
  }

  if (count > 0) {
    view.ShowMessage(transfer_msg::kFinishedInserting + std::to_string(count) +
                     transfer_msg::kItems);
  }
  database.CloseAll();
  return count;
}
