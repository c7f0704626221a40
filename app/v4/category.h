// A version-4 category as the program carries it from the category list to the rows written:
// its row id and its name as stored (the bytes of CATNAME). The run writes the id; the name is
// only shown.
//
// CategoryName is the name as users wrote it, in UTF-8: a name that is valid UTF-8 is shown as
// it is, any other is read as Windows-1252, the text of version 3 ("Caf\xE9" shows as "Café").
// CategoryEntry is one line of the window's list and of --list-categories: that name,
// " - InternalID:" and the id in decimal. Nothing reads an entry back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TCategory {
  std::int64_t Id = 0;
  std::string Name;
  bool operator==(const TCategory&) const = default;
};

// The categories of a database, in table order.
using TCategoryList = std::vector<TCategory>;

inline constexpr std::string_view kCategoryMarker = " - InternalID:";

std::string CategoryName(const TCategory& category);
std::string CategoryEntry(const TCategory& category);
