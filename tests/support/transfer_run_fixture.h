// What the tests of RunCheckedTransfer over in-memory stores and a real version-4 database
// share: a details item by name, the category Work, the options of either write mode, a view
// that answers the run's questions as told, a folder of its own per case, and the fixture.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run/clip_digest.h"
#include "app/run/clip_mapping.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "app/v4/clip_writer.h"
#include "app/v4/target_database.h"
#include "platform/stop_request.h"
#include "tests/support/fake_store.h"
#include "tests/support/temp_dir.h"

using namespace std::string_literals;

inline std::string Details(const std::string& name) {
  std::string item(kDetailsRecordSize, ' ');
  item.replace(50, name.size(), name);
  return item;
}

inline const TCategory kWork{2, "Work"};

// The options of a run in the default mode or the fast one.
inline TTransferOptions ModeOptions(bool fast) {
  TTransferOptions options;
  if (fast) {
    TWriteMode mode;
    mode.Fast = true;
    options.MakeWriter = WriterFor(mode);
  }
  return options;
}

// Answers the run's questions as told and records them.
class TAnsweringView : public ITransferView {
 public:
  void ProcessMessages() override {
    if (after_clip) after_clip(++clips);
  }
  TExistingAnswer AskExisting(const TScanSummary& scan) override {
    asked_existing.push_back(scan.AlreadyThere);
    if (on_existing) on_existing();
    return existing;
  }
  bool AskKeepGoing(const TScanSummary& scan) override {
    asked_damage.push_back(DamageLines(scan));
    return keep_going;
  }
  bool StopRequested() override { return platform::StopRequested(); }
  void ShowProgress(const TProgress& progress) override { progress_seen.push_back(progress); }

  TExistingAnswer existing = TExistingAnswer::kCancel;
  bool keep_going = false;
  std::function<void(int clip)> after_clip;
  std::function<void()> on_existing;  // between the scan and the writing
  int clips = 0;
  std::vector<std::int64_t> asked_existing;
  std::vector<std::vector<std::string>> asked_damage;
  std::vector<TProgress> progress_seen;
};

// A version-4 folder of its own for one case of a table, its database holding the categories
// Inbox and Work.
struct TCaseFolder {
  TCaseFolder() { CreateSampleV4(db, {"Inbox", "Work"}); }
  TTestDir dir;
  const std::string db = dir.File("brevillon.db3");
};

class RunCheckedTransferTest : public testing::Test {
 public:
  void SetUp() override {
    CreateSampleV4(db_, {"Inbox", "Work"});
    platform::ClearStopRequest();
  }
  void TearDown() override { platform::ClearStopRequest(); }

  // The run over the fixture's stores into category Work of the folder's database.
  TTransferReport RunIn(const TTestDir& dir, ITransferView& view,
                        const TTransferOptions& options = {}) {
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    return RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork, options);
  }
  TTransferReport Run(TAnsweringView& view) { return RunIn(dir_, view); }
  std::int64_t Count(const std::string& table) {
    return QuerySampleInt(db_, "SELECT count(*) FROM " + table);
  }

  // Clips a ("one", payload "pa") and b ("two", payload "pb") in the stores, and the database
  // db as a kill of an earlier program left it: a whole, b's row alone at the end of CLIPDATA.
  // With damaged_third, a clip c ("three") whose details cannot be read follows them (a
  // damaged store, so that the runs are told to keep going).
  void LeaveSecondClipHalfWritten(const TTestDir& dir, const std::string& db,
                                  bool damaged_third = false) {
    details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
    if (damaged_third) {
      details_ =
          TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}, {"c", Details("three")}});
      details_.unreadable = {"c"};
    }
    items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
    TAnsweringView first;
    first.keep_going = damaged_third;
    first.after_clip = [](int) { platform::RequestStop(); };
    ASSERT_EQ(RunIn(dir, first).Written, 1);
    platform::ClearStopRequest();
    ExecSampleSql(db,
                  "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, "
                  "HotkeyChars, HotkeyAction, Notes) SELECT CatID, 'two', Size, Date, Window, "
                  "Type, URL, HotkeyChars, HotkeyAction, Notes FROM CLIPDATA;");
  }

  TTestDir dir_;
  const std::string db_ = dir_.File("brevillon.db3");
  TFakeStore details_, hotkeys_, notes_, items_;
};
