// Key comparison in the order of the Windows locale collation (CompareStringA, en-US,
// code page 1252) for single-byte keys, with regard to case (case_sensitive) or ignoring it
// (NORM_IGNORECASE). Keys are compared over their explicit length.
// Returns -1 when a sorts before b, 0 when they are equal, 1 when a sorts after b.
#pragma once

#include <string_view>

namespace platform {

int CompareKeys(std::string_view a, std::string_view b, bool case_sensitive);

}  // namespace platform
