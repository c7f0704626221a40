// Fuzz target of the key filter: an arbitrary pattern and key go through CompilePattern,
// GrepMatch and SimpleMatch in both case modes. Besides crashes and sanitizer reports it checks
// that the compiled code always ends with its terminator inside the buffer, and that ignoring
// case is the same as matching lower-case (grep-like) or upper-case (simple) copies exactly
// (for the grep-like language: as long as the code stays below the size limit).
//
// Input: the first byte is the pattern's length n; the next n bytes (or fewer, when the input
// ends) are the pattern; everything after them is the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qdb/support/key_filter.h"

namespace {

std::string Mapped(std::string_view text, char from, char to, int delta) {
  std::string out(text);
  for (char& c : out) {
    if (c >= from && c <= to) c = static_cast<char>(c + delta);
  }
  return out;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pattern_size = data[0] < size - 1 ? data[0] : size - 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view pattern = input.substr(0, pattern_size);
  const std::string_view key = input.substr(pattern_size);

  for (const bool case_sensitive : {true, false}) {
    TCompiledPattern compiled;
    CompilePattern(pattern, case_sensitive, compiled);
    Check(compiled.Length <= kCompiledPatternSize - 2);
    Check(compiled.Code[compiled.Length] == kOpEndOfCode);
    Check(compiled.Code[compiled.Length + 1] == 0);
    GrepMatch(key, pattern, case_sensitive);
    SimpleMatch(key, pattern, case_sensitive);
  }

  // Written-out ranges leave out A-Z when case is ignored, so a code at the size limit may
  // overflow (and be malformed) in one mode only; the two modes agree below the limit.
  const std::string lower_key = Mapped(key, 'A', 'Z', 32);
  const std::string lower_pattern = Mapped(pattern, 'A', 'Z', 32);
  TCompiledPattern folded, lowered;
  CompilePattern(pattern, false, folded);
  CompilePattern(lower_pattern, true, lowered);
  if (folded.Length < kCompiledPatternSize - 2 && lowered.Length < kCompiledPatternSize - 2) {
    Check(folded.Valid == lowered.Valid);
    Check(GrepMatch(key, pattern, false) == GrepMatch(lower_key, lower_pattern, true));
  }

  const std::string upper_key = Mapped(key, 'a', 'z', -32);
  const std::string upper_pattern = Mapped(pattern, 'a', 'z', -32);
  Check(SimpleMatch(key, pattern, false) == SimpleMatch(upper_key, upper_pattern, true));
  return 0;
}
