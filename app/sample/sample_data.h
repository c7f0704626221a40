// The sample data set of brevillon-make-sample: a version-3 folder (the four QDB files) and
// a version-4 database with three categories, for trying both front ends and for timing.
// SampleClips is a fixed dozen showing the record forms (hotkeys, notes with mixed line
// breaks, a compressed payload, a zero-byte payload, a clip without payload, single-byte
// accented text); GeneratedClips makes any number of uniform clips. WriteSample raises
// std::runtime_error (or a filesystem_error) when it cannot write, and never overwrites an
// existing data set.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TSampleClip {
  std::string Key;
  std::string Details;                 // the details item's bytes; empty: none (an orphan)
  std::optional<std::string> Hotkey;   // the hotkey item's bytes
  std::optional<std::string> Note;     // the note item's bytes
  std::optional<std::string> Payload;  // the payload item's bytes
  bool CompressPayload = false;        // store the payload compressed
};

// The categories of the sample database, with row ids 1, 2 and 3.
inline const std::vector<std::string> kSampleCategories = {"General", "Work", "Snippets"};

std::vector<TSampleClip> SampleClips();

// count clips with text-like payloads of payload_size bytes, a note on every third clip and
// a hotkey on every fifth; the same arguments give the same bytes.
std::vector<TSampleClip> GeneratedClips(int count, std::size_t payload_size);
// Clip number (1 .. count) of GeneratedClips alone.
TSampleClip GeneratedClip(int number, std::size_t payload_size);

// Writes the data set of GeneratedClips(count, payload_size), byte for byte what WriteSample
// writes for it, one clip at a time: the memory it takes is that of the key indexes, not of
// the clips (a million clips of 1 KB need a few dozen MB, not gigabytes).
void WriteGeneratedSample(const std::string& folder, int count, std::size_t payload_size);

// Writes folder/v3/{brevillon,clipdata,hotkeys,notes}.qdb and folder/v4/brevillon.db3,
// creating the folders. Refuses (before writing anything) when one of the files exists. A
// password, when not empty, protects the four version-3 files.
void WriteSample(const std::string& folder, const std::vector<TSampleClip>& clips,
                 const std::string& password = {});

// The two folders of a data set written into folder: folder/v3 and folder/v4 (with the system's
// separator).
std::string SampleV3Folder(const std::string& folder);
std::string SampleV4Folder(const std::string& folder);
