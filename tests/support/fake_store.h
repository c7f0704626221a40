// TFakeStore: an in-memory store with the six operations the transfer run uses and the
// navigation of a QDB store without a filter (ascending keys, Eof while the last item is
// current, First on an empty store raising the empty-file error). It counts the reads of each
// key, and can be told to fail reading some keys, as a damaged store would, or to report some
// as read from beyond a damaged entry count, as a store opened for recovery does.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "text/format_message.h"

// An in-memory store with the navigation of a QDB store without a filter: ascending keys,
// Eof while the last item is current, First on an empty store raising the empty-file error.
using TItems = std::map<std::string, std::string>;

class TFakeStore {
 public:
  explicit TFakeStore(TItems items = {}) : items_(std::move(items)) {
    if (!items_.empty()) current_ = items_.begin()->first;
  }

  void First() {
    if (items_.empty()) throw EQDBNoData(FormatMessage(qdb_msg::kFileEmpty, "/v3/brevillon.qdb"));
    current_ = items_.begin()->first;
  }
  void Next() {
    const auto next = items_.upper_bound(current_);
    if (next != items_.end()) current_ = next->first;
  }
  bool Eof() const { return !items_.empty() && items_.upper_bound(current_) == items_.end(); }
  const std::string& CurrentKey() const { return current_; }
  bool Find(const std::string& key) {
    if (items_.count(key) == 0) return false;
    current_ = key;
    return true;
  }
  void Get(TMemoryStream& stream) {
    ++reads[current_];
    if (on_get) on_get(current_);
    if (unreadable.count(current_) > 0) {
      throw EQDBError("The item " + current_ + " cannot be read");
    }
    const std::string& bytes = items_.at(current_);
    stream.SetPosition(0);
    stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
  }

  // What a store opened for recovery answers about its current item (TStoreClipSource asks
  // Recovered(Current())).
  const std::string& Current() const { return current_; }
  bool Recovered(const std::string& key) const { return recovered.count(key) > 0; }

  std::map<std::string, int> reads;
  std::set<std::string> recovered;                     // keys read from beyond a damaged count
  std::set<std::string> unreadable;                    // keys whose Get fails
  std::function<void(const std::string& key)> on_get;  // called as each Get begins

 private:
  TItems items_;
  std::string current_;
};
