/*
 * Checks that one clip's details, hotkey and note records combine into one row, and that without
 * hotkey and note the row has an empty hotkey, zero action and empty notes.
 */
#include "app/run/clip_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/sample/legacy_records.h"

namespace {

TEST(BuildClipRowTest, CombinesTheRecordsOfOneClip) {
  const std::string details =
      DetailsItem({"Name", "12", "today", "Win", "TEXT", "url"}, '\0', std::string(50, 'H'));
  const std::string hotkey = HotkeyItem("Q", '0', '1', ' ');
  const std::string note = "one\ntwo";

  const TClipRow full = BuildClipRow(12, details, hotkey, note);
  // The note's single line break is expected back as "\r\n".
  const TClipRow expected{{"Name", "12", "today", "Win", "TEXT", "url"}, 12, "Q", 2, "one\r\ntwo"};
  EXPECT_EQ(full, expected);

  const TClipRow bare = BuildClipRow(-3, details, std::nullopt, std::nullopt);
  const TClipRow expected_bare{{"Name", "12", "today", "Win", "TEXT", "url"}, -3, "", 0, ""};
  EXPECT_EQ(bare, expected_bare);
}

}  // namespace
