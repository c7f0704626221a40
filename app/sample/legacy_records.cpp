/*
 * Builds fixed-width version-3 records: each field's text is written at its offset over a buffer
 * pre-filled with the pad byte. Text too long for its field throws.
 */
#include "app/sample/legacy_records.h"

#include <stdexcept>

namespace {

void Put(std::string& item, std::size_t offset, std::size_t width, std::string_view text) {
  if (text.size() > width) {
    throw std::invalid_argument("field text longer than " + std::to_string(width) + " bytes");
  }
  // Only text.size() bytes are replaced, so the rest of the field keeps the pad byte.
  item.replace(offset, text.size(), text);
}

}  // namespace

std::string DetailsItem(const TDetailsRecord& fields, char pad, std::string_view head) {
  std::string item(kDetailsRecordSize, pad);
  // The fields are contiguous: 50 + 200 + 10 + 22 + 200 + 6 + 200 = 688 bytes.
  Put(item, 0, 50, head);
  Put(item, 50, 200, fields.Name);
  Put(item, 250, 10, fields.Size);
  Put(item, 260, 22, fields.Date);
  Put(item, 282, 200, fields.Window);
  Put(item, 482, 6, fields.Type);
  Put(item, 488, 200, fields.URL);
  return item;
}

std::string HotkeyItem(std::string_view chars, char flag1, char flag2, char pad) {
  std::string item(kHotkeyRecordSize, pad);
  Put(item, 0, 50, chars);
  item[50] = flag1;
  item[51] = flag2;
  return item;
}
