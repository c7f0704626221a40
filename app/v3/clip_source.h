// What the transfer reads of the version-3 stores: IClipSource, the six store operations the
// run needs plus the store's name and damage report, TStoreClipSource adapting any store with
// the same operations (TQDB), and TClipSources, the four stores of one run.
//
// WalkClips is the one walk over the clips that the scan and the writing share: the details
// store from its first item to its last. ReadCurrentClip reads one clip in the run's order: the
// details store's current item and key, then the same key's hotkey and note. ReadPayload reads
// its payload. Tolerating, a part that cannot be read (the store raises a std::runtime_error) is
// left out and recorded with its reason; otherwise the failure propagates. Memory errors always
// propagate. A part read from beyond a damaged entry count (a store opened for recovery) is
// recorded as recovered.
//
// TUnopenedSource stands in for a file that could not be opened at all because it is damaged:
// it holds no item, and every lookup fails with the reason, so each clip records the part it
// could not get from it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_stream.h"

// The six store operations the run needs, the store's file name and its damage report.
class IClipSource {
 public:
  virtual ~IClipSource() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  // True while the current item is the last one.
  virtual bool Eof() const = 0;
  virtual std::string CurrentKey() const = 0;
  // True, and the item becomes current, when the key is present.
  virtual bool Find(const std::string& key) = 0;
  // The current item's bytes into the stream (an empty one), positioned at 0.
  virtual void Get(TMemoryStream& stream) = 0;
  // The file the items come from, for messages; empty when there is none.
  virtual std::string SourceName() const { return {}; }
  // Why the store's file is damaged (it could not be read whole), or nullopt when it is sound.
  virtual std::optional<std::string> Damage() const { return std::nullopt; }
  // True when the current item was read from beyond the file's damaged entry count.
  virtual bool CurrentRecovered() const { return false; }
  // True when the file could not be opened at all (TUnopenedSource).
  virtual bool Unopened() const { return false; }
};

// A damaged file that could not be opened at all: no item, every lookup fails with the reason.
class TUnopenedSource final : public IClipSource {
 public:
  TUnopenedSource(std::string file, std::string failure)
      : file_(std::move(file)), failure_(std::move(failure)) {}
  void First() override {}
  void Next() override {}
  bool Eof() const override { return true; }
  std::string CurrentKey() const override { return {}; }
  // Throws std::runtime_error: "the file FILE cannot be opened at all".
  bool Find(const std::string& key) override;
  void Get(TMemoryStream&) override {}
  std::string SourceName() const override { return file_; }
  // "it cannot be opened at all (FAILURE)".
  std::optional<std::string> Damage() const override;
  bool Unopened() const override { return true; }

 private:
  std::string file_;
  std::string failure_;
};

// Hands the run a store whose methods have the same names (TQDB); the store is borrowed. A
// store that reports damage (Damaged, DamageReason) has it passed on.
template <class TStore>
class TStoreClipSource final : public IClipSource {
 public:
  explicit TStoreClipSource(TStore& store) : store_(store) {}
  void First() override { store_.First(); }
  void Next() override { store_.Next(); }
  bool Eof() const override { return store_.Eof(); }
  std::string CurrentKey() const override { return std::string(store_.CurrentKey()); }
  bool Find(const std::string& key) override { return store_.Find(key); }
  void Get(TMemoryStream& stream) override { store_.Get(stream); }
  std::string SourceName() const override {
    if constexpr (requires(const TStore& s) { s.FileName(); }) {
      return std::string(store_.FileName());
    } else {
      return {};
    }
  }
  std::optional<std::string> Damage() const override {
    if constexpr (requires(const TStore& s) {
                    s.Damaged();
                    s.DamageReason();
                  }) {
      if (store_.Damaged()) return std::string(store_.DamageReason());
    }
    return std::nullopt;
  }
  bool CurrentRecovered() const override {
    if constexpr (requires(const TStore& s) { s.Recovered(s.Current()); }) {
      return store_.Recovered(store_.Current());
    } else {
      return false;
    }
  }

 private:
  TStore& store_;
};

// The four stores of a run.
struct TClipSources {
  IClipSource& Details;
  IClipSource& Hotkeys;
  IClipSource& Notes;
  IClipSource& Items;
};

enum class TClipPart { kDetails, kHotkey, kNote, kPayload };

// "details", "hotkey", "note", "payload".
const char* ClipPartName(TClipPart part);

struct TUnreadablePart {
  TClipPart Part;
  std::string Reason;
  std::string File;  // the file it was to be read from (IClipSource::SourceName)
};

struct TClipParts {
  std::string Key;
  std::optional<TMemoryStream> Details;  // nullopt only when it could not be read
  std::optional<TMemoryStream> Hotkey;
  std::optional<TMemoryStream> Note;
  std::optional<TMemoryStream> Payload;
  std::vector<TUnreadablePart> Unreadable;
  std::vector<TClipPart> Recovered;  // parts read from beyond a damaged entry count
};

// Walks the details store from its first item to its last in the store's order, calling visit
// with each item's position while that item is the store's current one. The test for the last
// item (Eof) comes after the visit, so a store of one item is visited once. Before moving on,
// stop (when given) is asked: true ends the walk there. Returns true when every item was
// visited. A failure of the store (an empty one included) propagates.
bool WalkClips(IClipSource& details, const std::function<void(std::size_t position)>& visit,
               const std::function<bool()>& stop = {});

// The details store's current item and key, and that key's hotkey and note.
TClipParts ReadCurrentClip(const TClipSources& sources, bool tolerate);
// The payload of parts.Key into parts.Payload (left empty when the clip has none).
void ReadPayload(const TClipSources& sources, TClipParts& parts, bool tolerate);
