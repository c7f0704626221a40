// A count followed by its noun, as every message of the store, qdb-tool and the transfer says
// it: "1 clip", "2 clips", "0 clips". The caller gives both forms, so that irregular plurals
// ("entry" / "entries") and longer phrases ("clip was" / "clips were") read right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::string Counted(std::int64_t n, std::string_view one, std::string_view many) {
  std::string text = std::to_string(n);
  text += ' ';
  text += n == 1 ? one : many;
  return text;
}
