// The transfer run: every details item of the version-3 stores becomes one CLIPDATA row under
// the chosen category, plus one Blobs row linked to it when the clip has a payload.
// The run sees the stores only through IClipSource (TStoreClipSource adapts any store that
// offers the six operations, TQDB among them) and the front end only through ITransferView.
// Failures of a store or of the database propagate as exceptions to the caller, who shows
// them; the database connections are closed at the end of the run and after a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class TMemoryStream;

// The six store operations the run needs.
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
};

// Hands the run a store whose methods have the same names (TQDB); the store is borrowed.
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

 private:
  TStore& store_;
};

// What the run uses of its front end: the category choice (cboCats), the progress text
// (Label4), the start button (Button4), a modal message and one pass over pending messages.
class ITransferView {
 public:
  virtual ~ITransferView() = default;
  // The selected entry's index, below 0 when none is selected.
  virtual int CategoryIndex() const = 0;
  virtual std::string CategoryText() const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ProcessMessages() = 0;
};

// Raised when the chosen category entry carries no usable category id.
class ETransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace transfer_msg {
inline constexpr const char* kSelectCategory = "Please select a category";
inline constexpr const char* kPleaseWait = "Please wait ....";
inline constexpr const char* kItemsInserted = " items inserted ...";
inline constexpr const char* kFinishedInserting = "Finished inserting: ";
inline constexpr const char* kItems = " items";
inline constexpr const char* kBadCategoryId = "Invalid category id in \"%s\"";
}  // namespace transfer_msg

inline constexpr std::string_view kCategoryMarker = " - InternalID:";

// One line of the category list: the name, " - InternalID:" and the row id.
std::string CategoryEntry(std::string_view name, std::string_view id);

// The category id of an entry: the text after the last "InternalID:", trimmed of bytes 0x00
// to 0x20, read as a decimal integer with an optional minus sign. Empty when there is no
// marker, or what follows it is not such an integer or does not fit 64 bits.
std::optional<std::int64_t> ParseCategoryId(std::string_view entry);

// How the clips are written. The default writes every statement on its own (up to three
// commits per clip, the database never held for long). Fast writes whole clips in
// transactions of BatchClips clips on one connection (app/batch_writer.h): the same rows,
// values and row ids, a commit per batch; a batch waits up to BusyTimeout for a database
// that another program is writing, then fails with "SQLite Error 5 - database is locked".
struct TWriteMode {
  bool Fast = false;
  int BatchClips = 1000;
  std::chrono::milliseconds BusyTimeout{5000};
};

// Raised when a fast run fails: what() is the failure's own message; Committed() counts the
// clips of the batches committed before it (the open batch was rolled back).
class EFastTransferFailed : public std::runtime_error {
 public:
  EFastTransferFailed(const std::string& message, std::int64_t committed)
      : std::runtime_error(message), committed_(committed) {}
  std::int64_t Committed() const { return committed_; }

 private:
  std::int64_t committed_;
};

// What a fast run's failure adds to its message: how many clips were committed.
std::string FastFailureNote(std::int64_t committed);

// Runs the transfer into the database of the version-4 folder and returns the number of clips
// written. With no category selected it only shows the request to select one. A category
// entry without a valid id raises ETransferError before anything is opened or written.
std::int64_t RunTransfer(ITransferView& view, IClipSource& details, IClipSource& hotkeys,
                         IClipSource& notes, IClipSource& items, const std::string& v4_folder,
                         const TWriteMode& mode = {});
