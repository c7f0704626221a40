/*
 * Builds the sample data set and writes it as four version-3 container files plus a version-4
 * database. The clips are either a fixed dozen with one orphaned hotkey, or generated clips
 * numbered from 1. WriteSample puts each clip's items into four lists and hands each list to
 * WriteQdb, which also applies any password. WriteGeneratedSample keeps no clips: it ranks the
 * keys up front, streams each clip's items through one TContainerWriter per file, and sorts only
 * the small index entries at the end. Both call PrepareFolders first, so an existing file stops
 * the run before anything is created.
 */
#include "app/sample/sample_data.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/sample/legacy_records.h"
#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "app/v3/data_files.h"
#include "app/v4/target_database.h"
#include "platform/collation.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "qdb/qdb_format.h"
#include "qdb/testing/lzrw_compress.h"
#include "qdb/testing/qdb_builder.h"

namespace {

// The readable form of one fixed clip, which Encode turns into a TSampleClip. nullopt means the
// clip has no such record, while an empty string means a record of zero bytes. Compress becomes
// CompressPayload. Pad goes to DetailsItem with the fields; only CLIP0008 sets it, to a space.
struct TClipText {
  const char* Key;
  TDetailsRecord Fields;
  std::optional<std::string> Hotkey;
  std::optional<std::string> Note;
  std::optional<std::string> Payload;
  bool Compress = false;
  char Pad = '\0';
};

// Worked size: rows 1 to 9 take 60 bytes each and rows 10 to 60 take 61 each (3651 bytes), plus 45
// bytes of head and tail, for 3696 bytes in all. That matches the "3.6 KB" in CLIP0002's details.
std::string HtmlTable() {
  std::string html = "<html><body><table>\r\n";
  for (int row = 1; row <= 60; ++row) {
    html +=
        "<tr><td>Row " + std::to_string(row) + "</td><td>Lorem ipsum dolor sit amet</td></tr>\r\n";
  }
  return html + "</table></body></html>\r\n";
}

std::string SmallBitmap() {
  // A 2 by 2 pixel, 24-bit BMP of 70 bytes: file header, info header, two padded rows.
  const unsigned char bytes[] = {
      'B',  'M',  0x46, 0, 0,    0,    0, 0, 0, 0, 0x36, 0,    0, 0,  //
      0x28, 0,    0,    0, 2,    0,    0, 0, 2, 0, 0,    0,    1, 0, 0x18, 0,
      0,    0,    0,    0, 0x10, 0,    0, 0,                                   //
      0x13, 0x0B, 0,    0, 0x13, 0x0B, 0, 0, 0, 0, 0,    0,    0, 0, 0,    0,  //
      0xFF, 0xFF, 0xFF, 0, 0,    0,    0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0,    0};
  // The size is given explicitly because the array holds zero bytes, which a char* constructor
  // would stop at.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// Only the details are encoded here, from the fields, the pad and the key. The hotkey, note and
// payload are already item bytes and pass through unchanged.
TSampleClip Encode(const TClipText& clip) {
  TSampleClip out;
  out.Key = clip.Key;
  out.Details = DetailsItem(clip.Fields, clip.Pad, clip.Key);
  out.Hotkey = clip.Hotkey;
  out.Note = clip.Note;
  out.Payload = clip.Payload;
  out.CompressPayload = clip.Compress;
  return out;
}

// Throws when anything exists at the path, file or folder. PrepareFolders calls it for every
// target before any folder is made.
void RefuseExisting(const std::string& path) {
  if (std::filesystem::exists(PathOf(path))) throw std::runtime_error(path + " exists already");
}

}  // namespace

std::vector<TSampleClip> SampleClips() {
  // CLIP0004 has a zero-byte payload while CLIP0005 has none at all. CLIP0011's strings hold
  // single bytes above 0x7F, so they are not UTF-8.
  const std::vector<TClipText> clips = {
      {"CLIP0001",
       {"Quarterly figures", "47 B", "14/03/2009 10:22:05", "Book1 - Microsoft Excel", "Text", ""},
       HotkeyItem("Ctrl+Alt+1", '1', '0'),
       "Check column F\r\nagainst the ledger\nbefore Friday",
       "Region\tQ1\tQ2\r\nNorth\t1200\t1350\r\nSouth\t980\t1010\r\n"},
      {"CLIP0002",
       {"News table", "3.6 KB", "15/03/2009 08:01:44", "Example News - Mozilla Firefox", "HTML",
        "http://www.example.com/news/table.html"},
       std::nullopt,
       "Quote for the newsletter\rAsk for permission first",
       HtmlTable(),
       true},
      {"CLIP0003",
       {"Screenshot of the login dialog", "70 B", "15/03/2009 09:12:00", "Login", "Image", ""},
       std::nullopt,
       std::nullopt,
       SmallBitmap()},
      {"CLIP0004",
       {"Empty clip", "0 B", "16/03/2009 11:00:00", "Untitled - Notepad", "Text", ""},
       std::nullopt,
       "Captured nothing",
       std::string()},
      {"CLIP0005",
       {"Phone number (content lost)", "", "16/03/2009 11:05:30", "Contacts", "Text", ""},
       std::nullopt,
       "The content of this clip was never saved",
       std::nullopt},
      {"CLIP0006",
       {"Signature", "39 B", "17/03/2009 17:45:12", "New Message", "Text", ""},
       HotkeyItem("Ctrl+Shift+S", '1', '1'),
       std::nullopt,
       "Kind regards,\r\nJane Doe\r\nExample Ltd.\r\n"},
      {"CLIP0007",
       {"Formatted paragraph", "75 B", "18/03/2009 14:20:00", "Document1 - WordPad", "RTF", ""},
       std::nullopt,
       std::nullopt,
       "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Arial;}\\f0\\pard This is {\\b bold} text.\\par}"},
      {"CLIP0008",
       {"Postal address", "42 B", "19/03/2009 09:30:00", "Contacts", "Text", ""},
       std::nullopt,
       "Office address\n\nsince May\r\n",
       "Example Ltd.\r\n1 High Street\r\nSpringfield\r\n",
       false,
       ' '},
      {"CLIP0009",
       {"Query with \"quotes\"; and semicolons", "57 B", "20/03/2009 16:02:10", "SQL Console",
        "Text", ""},
       std::nullopt,
       std::nullopt,
       "SELECT name FROM users WHERE city = 'O''Brien'; -- \"test\""},
      {"CLIP0010",
       {"Files to back up", "38 B", "21/03/2009 10:10:10", "Explorer", "File", ""},
       std::nullopt,
       std::nullopt,
       "C:\\Data\\report.doc\r\nC:\\Data\\budget.xls"},
      {"CLIP0011",
       {"Menu du caf\xE9", "19 B", "22/03/2009 12:00:00", "Caf\xE9 cr\xE8me - Notepad", "Text", ""},
       std::nullopt,
       "Single-byte text: caf\xE9, cr\xE8me, na\xEFve",
       "Caf\xE9 cr\xE8me 2,50 \x80\r\n"},
      {"CLIP0012",
       {"Project page", "31 B", "23/03/2009 18:30:00", "Project - Mozilla Firefox", "URL",
        "http://www.example.org/project/"},
       HotkeyItem("Ctrl+Alt+P", '0', '1'),
       std::nullopt,
       "http://www.example.org/project/"},
  };
  std::vector<TSampleClip> out;
  for (const TClipText& clip : clips) out.push_back(Encode(clip));
  // A hotkey record whose clip is gone: the transfer never reads it.
  TSampleClip orphan;
  // The orphan's Details stays empty, so WriteSample leaves it out of the details file. With no
  // payload or note either, it appears only in the hotkeys file.
  orphan.Key = "CLIP9999";
  orphan.Hotkey = HotkeyItem("Ctrl+Alt+9", '1', '0');
  out.push_back(std::move(orphan));
  return out;
}

namespace {

// Zero-pads to six digits: 42 gives "CLIP000042", but 1000000 gives the seven-digit "CLIP1000000".
// Key order therefore need not follow the numbers, and WriteGeneratedSample ranks the keys with
// CompareKeys instead.
std::string GeneratedKey(int number) {
  char key[16];
  std::snprintf(key, sizeof(key), "CLIP%06d", number);
  return key;
}

}  // namespace

// The result depends only on number and payload_size, which lets WriteGeneratedSample rebuild clip
// i on the fly. The hotkey digit is number % 10, so clip 5 gets "Ctrl+Alt+5" and clip 10 gets
// "Ctrl+Alt+0". Clip 15 gets both a hotkey and a note.
TSampleClip GeneratedClip(int number, std::size_t payload_size) {
  TDetailsRecord fields{"Generated clip " + std::to_string(number),
                        std::to_string(payload_size) + " B",
                        "01/04/2009 12:00:00",
                        "Untitled - Notepad",
                        "Text",
                        ""};
  TSampleClip clip;
  clip.Key = GeneratedKey(number);
  clip.Details = DetailsItem(fields, '\0', clip.Key);
  if (number % 5 == 0) {
    clip.Hotkey = HotkeyItem("Ctrl+Alt+" + std::to_string(number % 10), '1', '0');
  }
  if (number % 3 == 0) clip.Note = "Note of clip " + std::to_string(number) + "\r\nsecond line\n";
  clip.Payload = TextLikeData(payload_size, static_cast<std::uint32_t>(number));
  return clip;
}

std::vector<TSampleClip> GeneratedClips(int count, std::size_t payload_size) {
  std::vector<TSampleClip> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) out.push_back(GeneratedClip(i, payload_size));
  return out;
}

namespace {

// Checks that neither the four files nor the database exist, then makes both folders.
void PrepareFolders(const std::string& v3, const std::string& v4) {
  // Every check runs before create_directories, so a refusal leaves the disk as it was. A folder
  // that already exists is not refused.
  for (const char* name : {kDetailsFileName, kItemsFileName, kHotkeysFileName, kNotesFileName}) {
    RefuseExisting(DataFilePath(v3, name));
  }
  RefuseExisting(TargetDatabasePath(v4));
  std::filesystem::create_directories(PathOf(v3));
  std::filesystem::create_directories(PathOf(v4));
}

// Copies the three names into optionals, none of them nullopt. CreateSampleV4 refuses again if the
// database appeared after PrepareFolders.
void WriteSampleDatabase(const std::string& v4) {
  CreateSampleV4(TargetDatabasePath(v4), std::vector<std::optional<std::string>>(
                                             kSampleCategories.begin(), kSampleCategories.end()));
}

// One plain container written item by item: the data section as the items come, then the
// index of their entries in the store writer's order (descending keys, equal keys in the
// order they came), as BuildQdb lays it out.
class TContainerWriter {
 public:
  // The file opens with fmCreateNew. The data length sits right after the magic tag, at offset 4,
  // where Finish rewrites it.
  explicit TContainerWriter(const std::string& path) : file_(path, fmCreateNew) {
    std::string head = qdb_format::TagBytes(qdb_format::kMagic);
    qdb_format::AppendInt32(head, 0);  // the data length, written at the end
    Put(head);
  }

  // Offsets count within the data section from 0: items of 100 and 50 bytes get offsets 0 and 100.
  // The 64-bit running total throws once it passes INT32_MAX, before the bytes are queued, so the
  // int32 offsets and lengths cannot wrap.
  void Add(std::uint32_t key_number, const std::string& bytes) {
    entries_.push_back({key_number, static_cast<std::int32_t>(data_length_),
                        static_cast<std::int32_t>(bytes.size())});
    data_length_ += static_cast<std::int64_t>(bytes.size());
    if (data_length_ > INT32_MAX) throw std::runtime_error(file_.FileName() + ": over 2 GB");
    Put(bytes);
  }

  // keys[n] is the key of number n; rank[n] its place in ascending key order.
  void Finish(const std::vector<std::string>& keys, const std::vector<std::uint32_t>& rank) {
    // Entries are sorted by descending rank, and the stable sort keeps entries of equal rank in
    // Add's order. For example, ranks 0, 1 and 2 for CLIP000001 to CLIP000003 put CLIP000003 first
    // in the index.
    std::stable_sort(entries_.begin(), entries_.end(), [&rank](const TEntry& a, const TEntry& b) {
      return rank[a.Key] > rank[b.Key];
    });
    std::string index;
    qdb_format::AppendInt32(index, static_cast<std::int32_t>(entries_.size()));
    for (const TEntry& e : entries_) {
      index += keys[e.Key];
      index += '\0';
      qdb_format::AppendInt32(index, e.Offset);
      qdb_format::AppendInt32(index, e.Length);
      qdb_format::AppendInt32(index, 0);
    }
    std::string tail = qdb_format::TagBytes(qdb_format::kIndexTag);
    qdb_format::AppendInt32(tail, static_cast<std::int32_t>(index.size()));
    Put(tail);
    Put(index);
    // Put only buffers, so the queued tail must reach the end of the file before the seek back to
    // offset 4.
    Flush();
    std::string length;
    qdb_format::AppendInt32(length, static_cast<std::int32_t>(data_length_));
    file_.Seek(4, soFromBeginning);
    file_.Write(length.data(), 4);
    file_.Close();
  }

 private:
  struct TEntry {
    std::uint32_t Key;
    std::int32_t Offset;
    std::int32_t Length;
  };
  // Flushes once 1 << 20 bytes have gathered, so many small items become few large writes.
  void Put(const std::string& bytes) {
    pending_ += bytes;
    if (pending_.size() >= (1 << 20)) Flush();
  }
  void Flush() {
    file_.Write(pending_.data(), static_cast<std::int64_t>(pending_.size()));
    pending_.clear();
  }

  TFileStream file_;
  std::string pending_;
  std::int64_t data_length_ = 0;
  std::vector<TEntry> entries_;
};

}  // namespace

std::string SampleV3Folder(const std::string& folder) {
  return folder + platform::kPathSeparator + "v3";
}

std::string SampleV4Folder(const std::string& folder) {
  return folder + platform::kPathSeparator + "v4";
}

void WriteGeneratedSample(const std::string& folder, int count, std::size_t payload_size) {
  const std::string v3 = SampleV3Folder(folder);
  const std::string v4 = SampleV4Folder(folder);
  PrepareFolders(v3, v4);
  // Index n holds clip n + 1.
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) keys.push_back(GeneratedKey(i));
  std::vector<std::uint32_t> order(keys.size());
  for (std::uint32_t n = 0; n < order.size(); ++n) order[n] = n;
  std::stable_sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) {
    return platform::CompareKeys(keys[a], keys[b], false) < 0;
  });
  // Keys that compare equal get the same rank, so that the stable sort of each file keeps
  // them in the order they came, as the store writer's order does.
  std::vector<std::uint32_t> rank(keys.size());
  // Ranks are positions in order and are not made dense. If keys at positions 1 and 2 compare
  // equal, both get rank 1 and the next distinct key gets rank 3.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool same =
        i > 0 && platform::CompareKeys(keys[order[i - 1]], keys[order[i]], false) == 0;
    rank[order[i]] = same ? rank[order[i - 1]] : static_cast<std::uint32_t>(i);
  }

  TContainerWriter details(DataFilePath(v3, kDetailsFileName));
  TContainerWriter items(DataFilePath(v3, kItemsFileName));
  TContainerWriter hotkeys(DataFilePath(v3, kHotkeysFileName));
  TContainerWriter notes(DataFilePath(v3, kNotesFileName));
  // Clip i is rebuilt from its number and dropped once its items are queued. Memory therefore
  // holds only keys, ranks and index entries.
  for (int i = 1; i <= count; ++i) {
    const TSampleClip clip = GeneratedClip(i, payload_size);
    const auto n = static_cast<std::uint32_t>(i - 1);
    details.Add(n, clip.Details);
    if (clip.Payload) items.Add(n, *clip.Payload);
    if (clip.Hotkey) hotkeys.Add(n, *clip.Hotkey);
    if (clip.Note) notes.Add(n, *clip.Note);
  }
  // Finish runs after every clip is added, because each index needs all its entries. The database
  // is written last, after the four files are closed.
  for (TContainerWriter* file : {&details, &items, &hotkeys, &notes}) file->Finish(keys, rank);
  WriteSampleDatabase(v4);
}

void WriteSample(const std::string& folder, const std::vector<TSampleClip>& clips,
                 const std::string& password) {
  const std::string v3 = SampleV3Folder(folder);
  const std::string v4 = SampleV4Folder(folder);
  PrepareFolders(v3, v4);

  std::vector<TBuildItem> details, items, hotkeys, notes;
  for (const TSampleClip& clip : clips) {
    // A clip without a details item (an orphaned record) appears only in the other files.
    if (!clip.Details.empty()) details.push_back({clip.Key, clip.Details});
    if (clip.Payload) items.push_back({clip.Key, *clip.Payload, false, clip.CompressPayload});
    if (clip.Hotkey) hotkeys.push_back({clip.Key, *clip.Hotkey});
    if (clip.Note) notes.push_back({clip.Key, *clip.Note});
  }
  // One options object serves all four files: a non-empty password protects each of them, and an
  // empty one protects none.
  TBuildOptions options;
  options.Password = password;
  WriteQdb(DataFilePath(v3, kDetailsFileName), details, options);
  WriteQdb(DataFilePath(v3, kItemsFileName), items, options);
  WriteQdb(DataFilePath(v3, kHotkeysFileName), hotkeys, options);
  WriteQdb(DataFilePath(v3, kNotesFileName), notes, options);
  WriteSampleDatabase(v4);
}
