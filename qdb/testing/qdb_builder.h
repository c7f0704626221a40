// A QDB container writer and reader, byte by byte, for the sample maker and the tests.
// BuildQdb writes a container from a list of items the way the store's own writer does: the
// items' stored bytes back to back in list order from offset 0 (then DataTail), the index with
// system entries first and then main entries, each group in descending key order under
// platform::CompareKeys with the case mode given, and no index tail. Options make protected
// containers (the sections enciphered in transfer chunks under the password's key digest),
// stored-compressed items (CompressItem) and, through raw overrides, damaged ones.
// ParseQdb reads a container back (deciphering it with the password given) and throws
// std::runtime_error when the bytes are not a well-formed container.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TBuildItem {
  std::string Key;
  std::string Bytes;  // the item's bytes as a reader gets them
  bool System = false;
  bool Compressed = false;       // store CompressItem(Bytes) and set the compressed flag
  std::uint32_t ExtraFlags = 0;  // or-ed into the entry's flags (bits 2..31 survive a close)
  // Entry fields written instead of the real ones (the stored bytes are still written).
  std::optional<std::int32_t> Offset{};
  std::optional<std::int32_t> Length{};
};

struct TBuildOptions {
  std::string Password;        // not empty: a protected container
  bool Protect = false;        // protected even when Password is empty
  bool CaseSensitive = false;  // the main entries' order; add CaseSensitiveItem() yourself
  bool KeepOrder = false;      // entries in list order instead of the writer's order
  std::string DataTail;        // bytes after the items that no entry covers
  std::string IndexTail;       // bytes after the entries, inside the index section
  // Raw overrides for damaged containers.
  std::optional<std::string> Magic;       // the first 4 bytes
  std::optional<std::string> IndexTag;    // the 4 bytes after the data section
  std::optional<std::string> CheckValue;  // the 20 bytes of the password block
  std::optional<std::int32_t> DataLength;
  std::optional<std::int32_t> IndexLength;
  std::optional<std::int32_t> EntryCount;
  std::optional<std::size_t> TruncateTo;  // cut the finished container to this many bytes
  std::string Trailing;                   // bytes after the index section
};

std::string BuildQdb(const std::vector<TBuildItem>& items, const TBuildOptions& options = {});
void WriteQdb(const std::string& path, const std::vector<TBuildItem>& items,
              const TBuildOptions& options = {});
// The system item that switches the main index to case-sensitive keys (value 1).
TBuildItem CaseSensitiveItem(std::uint8_t value = 1);

// The enciphered form of a section: transfer chunks of the section's length clamped to
// 1024..524,288 bytes, each enciphered on its own under the password's key digest.
std::string EncipherSection(std::string section, const std::string& password);

struct TParsedEntry {
  std::string Key;
  std::int32_t Offset = 0;
  std::int32_t Length = 0;
  std::uint32_t Flags = 0;
  std::string Stored;  // the stored bytes the entry covers
};

struct TParsedQdb {
  bool Protected = false;
  std::string CheckValue;             // 20 bytes when protected
  std::string Data;                   // the data section, deciphered
  std::string Index;                  // the index section, deciphered
  std::vector<TParsedEntry> Entries;  // in file order
  std::string IndexTail;              // bytes after the last entry
};

TParsedQdb ParseQdb(std::string_view bytes, const std::string& password = std::string());
