/*
 * Spells kBatchClips with thousands commas: 1000 gives digits "1000", a comma goes in at 1, giving
 * "1,000".
 */
#include "app/v4/write_mode.h"

std::string BatchClipsText() {
  std::string digits = std::to_string(kBatchClips);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}
