/*
 * Turns a stored category name into UTF-8 text and builds a list line from that name, the marker
 * and the decimal id.
 */
#include "app/v4/category.h"

#include "platform/utf8.h"
#include "text/windows_1252.h"

std::string CategoryName(const TCategory& category) {
  if (IsUtf8(category.Name)) return category.Name;
  return Windows1252ToUtf8(category.Name);
}

std::string CategoryEntry(const TCategory& category) {
  std::string entry = CategoryName(category);
  entry += kCategoryMarker;
  entry += std::to_string(category.Id);
  return entry;
}
