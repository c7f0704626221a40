#include "app/v4/category.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names are shown as users wrote them: UTF-8 as it is, anything else read as Windows-1252.
TEST(CategoryTest, NamesAreShownAsWritten) {
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"Work", "Work"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                        // UTF-8: é
      {"Caf\xE9", "Caf\xC3\xA9"},                            // Windows-1252: é
      {"\x80 \x9F \xFF", "\xE2\x82\xAC \xC5\xB8 \xC3\xBF"},  // euro sign, Y diaeresis, y diaeresis
      {"\x81", "\xC2\x81"},                              // undefined in 1252: the control character
      {"\xC3", "\xC3\x83"},                              // a cut UTF-8 sequence
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a UTF-8 surrogate is not UTF-8
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CategoryName({7, c.stored}), c.shown) << testing::PrintToString(c.stored);
    EXPECT_EQ(CategoryEntry({7, c.stored}), c.shown + " - InternalID:7");
  }
  EXPECT_EQ(CategoryEntry({-3, "Work"}), "Work - InternalID:-3");
}

}  // namespace
