/*
 * Checks the version-3 record decoders on hand-built items. The cases cover field trimming byte by
 * byte, each details field at its offset and width, and items cut short at chosen lengths. They
 * also cover hotkey flag precedence, and how notes are cut and their line breaks rewritten. The
 * builders place fields at the same offsets the decoder reads and fill the rest with a pad byte.
 */
#include "app/v3/clip_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// A details item with each field written at its offset and padded with pad to its width.
std::string DetailsItem(const std::string& name, const std::string& size, const std::string& date,
                        const std::string& window, const std::string& type, const std::string& url,
                        char pad = '\0') {
  // The default pad is the zero byte, which is filler, so each field decodes to exactly its text.
  std::string item(kDetailsRecordSize, pad);
  item.replace(0, 50, std::string(50, 'H'));  // the unused head must not leak into a field
  item.replace(50, name.size(), name);
  item.replace(250, size.size(), size);
  item.replace(260, date.size(), date);
  item.replace(282, window.size(), window);
  item.replace(482, type.size(), type);
  item.replace(488, url.size(), url);
  return item;
}

// Pads the characters to 50 bytes with spaces, then appends the two flag bytes, which land at
// offsets 50 and 51.
std::string HotkeyItem(const std::string& chars, char flag1, char flag2) {
  std::string item(50, ' ');
  item.replace(0, chars.size(), chars);
  return item + flag1 + flag2;
}

TEST(DecodeFieldTest, TrimsFillerBytesAtBothEndsOnly) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {std::string(200, ' '), ""},
      {std::string(200, '\0'), ""},
      {"\x01\x1f\x20\t\r\n"s, ""},
      {"  Report 7  "s + std::string(20, '\0'), "Report 7"},
      {"\0\0a\x01 b\x7f\0"s, "a\x01 b\x7f"s},  // inner control bytes stay; 0x7F is not filler
      {"\x21", "\x21"},
      {"\xa0text\xff", "\xa0text\xff"},  // high bytes are never filler
      {std::string(200, 'N'), std::string(200, 'N')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeField(c.bytes), c.expected) << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeDetailsTest, ReadsEachFieldAtItsOffsetAndWidth) {
  // A 200-byte name leaves no filler to trim, so the test shows that the whole width is read.
  const std::string name(200, 'n');  // fills its whole width
  std::string item = DetailsItem(name, "1234567890", "2004-05-06 07:08:09 PM", "  Editor - a.txt",
                                 "TEXT", "http://x.example/;'\"", ' ');
  // Bytes past offset 688 must not reach any field.
  item += "trailing bytes are ignored";
  const TDetailsRecord r = DecodeDetails(item);
  EXPECT_EQ(r.Name, name);
  EXPECT_EQ(r.Size, "1234567890");
  EXPECT_EQ(r.Date, "2004-05-06 07:08:09 PM");
  EXPECT_EQ(r.Window, "Editor - a.txt");
  EXPECT_EQ(r.Type, "TEXT");
  EXPECT_EQ(r.URL, "http://x.example/;'\"");
}

TEST(DecodeDetailsTest, ShortItemCountsMissingBytesAsFiller) {
  const std::string full = DetailsItem("Name", "12", "today", "Win", "BMP", "url");
  // Each length cuts through a field edge: 49 ends before Name starts, so everything is empty. 52
  // leaves Name "Na", 255 ends after Size's "12", 484 leaves Type "BM" and 490 leaves URL "ur".
  const struct {
    std::size_t length;
    TDetailsRecord expected;
  } cases[] = {
      {0, {}},
      {49, {}},
      {52, {"Na", "", "", "", "", ""}},
      {255, {"Name", "12", "", "", "", ""}},
      {484, {"Name", "12", "today", "Win", "BM", ""}},
      {490, {"Name", "12", "today", "Win", "BMP", "ur"}},
  };
  for (const auto& c : cases) {
    // A copy of exactly `length` bytes: a sanitizer flags any read past it.
    const std::string item = full.substr(0, c.length);
    const TDetailsRecord r = DecodeDetails(item);
    EXPECT_EQ(r.Name, c.expected.Name) << c.length;
    EXPECT_EQ(r.Size, c.expected.Size) << c.length;
    EXPECT_EQ(r.Date, c.expected.Date) << c.length;
    EXPECT_EQ(r.Window, c.expected.Window) << c.length;
    EXPECT_EQ(r.Type, c.expected.Type) << c.length;
    EXPECT_EQ(r.URL, c.expected.URL) << c.length;
  }
}

TEST(DecodeHotkeyTest, FlagsAndCharacters) {
  // Only '1' sets a flag, so \x01 and 'Y' leave 0, and two set flags give 2. A 51-byte item has
  // just the first flag, and the 2- and 0-byte items decode only their characters.
  const struct {
    std::string item;
    std::string chars;
    int action;
  } cases[] = {
      {HotkeyItem("  Ctrl+Alt+K", '1', '0'), "Ctrl+Alt+K", 1},
      {HotkeyItem("F5", '0', '1'), "F5", 2},
      {HotkeyItem("F6", '1', '1'), "F6", 2},
      {HotkeyItem("F7", '0', '0'), "F7", 0},
      {HotkeyItem("F8", '\x01', 'Y'), "F8", 0},
      {HotkeyItem(std::string(50, 'k'), '1', ' ') + "11", std::string(50, 'k'), 1},  // past 52
      {HotkeyItem("F9", '1', '0').substr(0, 51), "F9", 1},  // second flag missing
      {HotkeyItem("F9", '0', '1').substr(0, 51), "F9", 0},
      {"F1", "F1", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    const THotkeyRecord r = DecodeHotkey(c.item);
    EXPECT_EQ(r.HotkeyChars, c.chars) << testing::PrintToString(c.item);
    EXPECT_EQ(r.HotkeyAction, c.action) << testing::PrintToString(c.item);
  }
}

TEST(DecodeNoteTest, CutsAtZeroAndWritesEveryLineBreakAsCrLf) {
  // A lone CR, a lone LF and CR LF each become one CR LF, so "\r\r\n\n" gives three. Blanks at
  // either end stay, unlike with DecodeField.
  const struct {
    std::string item;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"\n\r", "\r\n\r\n"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {"abc\0def"s, "abc"},
      {"\0abc"s, ""},
      {"x\r\0\n"s, "x\r\n"},  // the cut comes before the line breaks are read
      {"  lead and trail \t\n", "  lead and trail \t\r\n"},
      {"\x01\x7f\xff", "\x01\x7f\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeNote(c.item), c.expected) << testing::PrintToString(c.item);
  }
}

}  // namespace
