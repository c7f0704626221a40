// Encoders of the version-3 records, the inverse of the decoders in app/v3/clip_record.h: a
// details item of 688 bytes and a hotkey item of 52 bytes, each field's text placed at its
// offset and padded to its width with the filler byte given. A text longer than its field
// raises std::invalid_argument. Used by the tests and by the sample data set.
#pragma once

#include <string>
#include <string_view>

#include "app/v3/clip_record.h"

// The details item of a clip; head fills the first 50 bytes, which the transfer skips.
std::string DetailsItem(const TDetailsRecord& fields, char pad = '\0', std::string_view head = {});

// The hotkey item: the characters, then the two action flag bytes (the digit '1' sets one).
std::string HotkeyItem(std::string_view chars, char flag1, char flag2, char pad = '\0');
