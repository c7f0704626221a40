// A plausible version-4 database for tests and sample data: Categories, CLIPDATA and Blobs
// with the columns the transfer relies on plus a few of their own, and readers that return
// what was stored byte for byte. Failures raise std::runtime_error with the engine's message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Creates the database at path (which must not exist yet) with one Categories row per entry,
// in order; nullopt stores a NULL CATNAME. Row ids start at 1. encoding is the database's text
// encoding ("UTF-8", "UTF-16le", "UTF-16be").
void CreateSampleV4(const std::string& path,
                    const std::vector<std::optional<std::string>>& category_names,
                    const std::string& encoding = "UTF-8");

// Runs one or more statements on the database.
void ExecSampleSql(const std::string& path, const std::string& sql);

// The first column of the first row of a query, as an integer (0 when there is no row).
std::int64_t QuerySampleInt(const std::string& path, const std::string& sql);

struct TStoredClip {
  std::int64_t RowID = 0;
  std::int64_t CatID = 0;
  std::string Name, Size, Date, Window, Type, URL, HotkeyChars;
  std::int64_t HotkeyAction = 0;
  std::string Notes;
  bool operator==(const TStoredClip&) const = default;
};
// Every CLIPDATA row in row id order; texts with their exact bytes, NULL read as empty.
std::vector<TStoredClip> ReadStoredClips(const std::string& path);

struct TStoredBlob {
  std::int64_t RowID = 0;
  std::optional<std::string> Item;     // nullopt for NULL
  std::optional<std::int64_t> ClipID;  // nullopt for NULL
  bool operator==(const TStoredBlob&) const = default;
};
// Every Blobs row in row id order.
std::vector<TStoredBlob> ReadStoredBlobs(const std::string& path);
