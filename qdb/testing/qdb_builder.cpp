/*
 * Builds QDB containers in memory and parses them back. BuildQdb lays the stored bytes out in list
 * order, sorts the entries, writes the index and then assembles the magic, an optional password
 * block, the length-prefixed data section, the index tag and the length-prefixed index, applying
 * each raw override on the way; WriteQdb saves the result to a file. ParseQdb walks the same
 * layout with TReader, deciphers by applying EncipherSection again and cuts each entry's stored
 * bytes out of the data section after checking their bounds.
 */
#include "qdb/testing/qdb_builder.h"

#include <algorithm>
#include <stdexcept>

#include "platform/collation.h"
#include "qdb/protect/cipher.h"
#include "qdb/protect/digest.h"
#include "qdb/qdb_format.h"
#include "qdb/testing/file_bytes.h"
#include "qdb/testing/lzrw_compress.h"

namespace {

using qdb_format::AppendInt32;

// The check value digests only the key digest's bytes before its first zero byte; a zero at index
// k leaves k bytes.
TDigest CheckValueOf(const std::string& password) {
  const TDigest key = StringDigest(password);
  const auto zero = std::find(key.begin(), key.end(), 0);
  return StringDigest(std::string_view(reinterpret_cast<const char*>(key.data()),
                                       static_cast<std::size_t>(zero - key.begin())));
}

// Uses the bounds of kMinBufferSize and kMaxBufferSize: a 300-byte section is one 1024-byte chunk,
// a 2,000,000-byte one three chunks of 524,288 and a shorter last one.
std::size_t ChunkSize(std::size_t length) { return std::clamp<std::size_t>(length, 1024, 524288); }

// An override is written as given, whatever its length.
std::string RawFourBytes(const std::optional<std::string>& raw, const char* tag) {
  return raw ? *raw : qdb_format::TagBytes(tag);
}

}  // namespace

TBuildItem CaseSensitiveItem(std::uint8_t value) {
  TBuildItem item;
  item.Key = "QDBCaseSensitive";
  item.Bytes = std::string(1, static_cast<char>(value));
  item.System = true;
  return item;
}

std::string EncipherSection(std::string section, const std::string& password) {
  const TDigest key = StringDigest(password);
  const std::size_t chunk = ChunkSize(section.size());
  // Each chunk is enciphered on its own under the same key, so where chunks begin depends on the
  // section's total length.
  for (std::size_t at = 0; at < section.size(); at += chunk) {
    const std::size_t n = std::min(chunk, section.size() - at);
    CipherBlock(section.data() + at, static_cast<std::int32_t>(n), key);
  }
  return section;
}

std::string BuildQdb(const std::vector<TBuildItem>& items, const TBuildOptions& options) {
  struct Entry {
    const TBuildItem* item;
    std::int32_t offset;
    std::int32_t length;
  };
  std::string data;
  std::vector<Entry> entries;
  for (const auto& item : items) {
    const std::string stored = item.Compressed ? CompressItem(item.Bytes) : item.Bytes;
    // Offsets are recorded before sorting, so the data stays in list order whatever order the
    // index takes.
    entries.push_back(
        {&item, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(stored.size())});
    data += stored;
  }
  // The data length counts DataTail, but no computed entry covers it.
  data += options.DataTail;

  if (!options.KeepOrder) {
    const bool cs = options.CaseSensitive;
    // Stable, so equal keys keep list order; system entries go first, then each group with the
    // greater key first.
    std::stable_sort(entries.begin(), entries.end(), [cs](const Entry& a, const Entry& b) {
      if (a.item->System != b.item->System) return a.item->System;
      return platform::CompareKeys(a.item->Key, b.item->Key, cs) > 0;
    });
  }

  std::string index;
  // EntryCount may claim a number that differs from the entries actually written.
  AppendInt32(index, options.EntryCount.value_or(static_cast<std::int32_t>(entries.size())));
  for (const auto& e : entries) {
    std::uint32_t flags = e.item->ExtraFlags;
    if (e.item->System) flags |= qdb_format::kFlagSystem;
    if (e.item->Compressed) flags |= qdb_format::kFlagCompressed;
    // Each entry is its key, a zero byte, then offset, length and flags as 32-bit integers.
    index += e.item->Key;
    index += '\0';
    AppendInt32(index, e.item->Offset.value_or(e.offset));
    AppendInt32(index, e.item->Length.value_or(e.length));
    AppendInt32(index, static_cast<std::int32_t>(flags));
  }
  index += options.IndexTail;

  std::string out = RawFourBytes(options.Magic, qdb_format::kMagic);
  // Protect with an empty password still writes the password block and enciphers under the empty
  // string's digest.
  const bool protect = options.Protect || !options.Password.empty();
  if (protect) {
    const TDigest check = CheckValueOf(options.Password);
    out += qdb_format::TagBytes(qdb_format::kPasswordTag);
    // An override is written as given, even when it is not 20 bytes long.
    out += options.CheckValue ? *options.CheckValue
                              : std::string(reinterpret_cast<const char*>(check.data()), 20);
  }
  AppendInt32(out, options.DataLength.value_or(static_cast<std::int32_t>(data.size())));
  out += protect ? EncipherSection(data, options.Password) : data;
  out += RawFourBytes(options.IndexTag, qdb_format::kIndexTag);
  AppendInt32(out, options.IndexLength.value_or(static_cast<std::int32_t>(index.size())));
  out += protect ? EncipherSection(index, options.Password) : index;
  out += options.Trailing;
  // Only shortens: a value at or beyond the size leaves the container whole.
  if (options.TruncateTo && *options.TruncateTo < out.size()) out.resize(*options.TruncateTo);
  return out;
}

void WriteQdb(const std::string& path, const std::vector<TBuildItem>& items,
              const TBuildOptions& options) {
  WriteFileBytes(path, BuildQdb(items, options));
}

namespace {

// A cursor over a byte view; every read throws std::runtime_error naming its field when the bytes
// run out.
class TReader {
 public:
  explicit TReader(std::string_view bytes) : bytes_(bytes) {}
  std::string_view Take(std::size_t n, const char* what) {
    // at_ never passes the end, so the subtraction is the remaining count and cannot wrap.
    if (bytes_.size() - at_ < n) throw std::runtime_error(std::string("truncated ") + what);
    const auto part = bytes_.substr(at_, n);
    at_ += n;
    return part;
  }
  std::int32_t Int(const char* what) { return qdb_format::GetInt32(Take(4, what).data()); }
  // A key runs to the next zero byte, which is consumed; no terminator throws.
  std::string Key() {
    const auto end = bytes_.find('\0', at_);
    if (end == std::string_view::npos) throw std::runtime_error("unterminated key");
    std::string key(bytes_.substr(at_, end - at_));
    at_ = end + 1;
    return key;
  }
  std::string_view Rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Negative 32-bit values are refused before they turn into huge sizes.
std::size_t Length(std::int32_t value, const char* what) {
  if (value < 0) throw std::runtime_error(std::string("negative ") + what);
  return static_cast<std::size_t>(value);
}

}  // namespace

TParsedQdb ParseQdb(std::string_view bytes, const std::string& password) {
  TParsedQdb parsed;
  TReader file(bytes);
  if (!qdb_format::IsTag(file.Take(4, "magic"), qdb_format::kMagic)) {
    throw std::runtime_error("bad magic");
  }
  std::string_view word = file.Take(4, "data length");
  // After the magic comes either the password tag, 20 check bytes and then the data length, or the
  // data length itself.
  if (qdb_format::IsTag(word, qdb_format::kPasswordTag)) {
    parsed.Protected = true;
    parsed.CheckValue = std::string(file.Take(20, "check value"));
    word = file.Take(4, "data length");
  }
  parsed.Data = std::string(file.Take(Length(qdb_format::GetInt32(word.data()), "D"), "data"));
  if (!qdb_format::IsTag(file.Take(4, "index tag"), qdb_format::kIndexTag)) {
    throw std::runtime_error("bad index tag");
  }
  parsed.Index = std::string(file.Take(Length(file.Int("index length"), "X"), "index"));
  if (parsed.Protected) {
    // Without a password the sections stay enciphered and no entries are parsed.
    if (password.empty()) return parsed;  // sections stay enciphered
    parsed.Data = EncipherSection(parsed.Data, password);
    parsed.Index = EncipherSection(parsed.Index, password);
  }
  TReader index(parsed.Index);
  const std::int32_t count = index.Int("entry count");
  // A negative count reads no entries.
  for (std::int32_t i = 0; i < count; ++i) {
    TParsedEntry e;
    e.Key = index.Key();
    e.Offset = index.Int("offset");
    e.Length = index.Int("length");
    e.Flags = static_cast<std::uint32_t>(index.Int("flags"));
    const std::size_t off = Length(e.Offset, "offset");
    const std::size_t len = Length(e.Length, "length");
    // off is checked first, so len is compared with what remains and off + len is never computed.
    if (off > parsed.Data.size() || len > parsed.Data.size() - off) {
      throw std::runtime_error("entry outside the data section");
    }
    e.Stored = parsed.Data.substr(off, len);
    parsed.Entries.push_back(std::move(e));
  }
  // Bytes after the last counted entry become IndexTail, including further entries when the count
  // is smaller than the number written.
  parsed.IndexTail = std::string(index.Rest());
  return parsed;
}
