// Key filter of the store: the two pattern languages with which a store restricts its navigation,
// and TKeyFilter, the filter state a store holds together with the scans its filtered navigation
// runs.
//
// SimpleMatch and GrepMatch are pure functions: they never throw, never allocate, never read past
// the key or the filter, and look at no more than the first 255 characters of either (a key is at
// most 255 characters). When case_sensitive is false they treat the ASCII letters A-Z and a-z as
// equal; no other character is folded. A malformed grep-like pattern lets every key pass.
//
// CompilePattern never writes outside TCompiledPattern::Code, whatever the pattern; a pattern
// whose code would not fit is reported as malformed (Valid false).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Simple language: the filter text T must occur in the key. A "<" as the filter's first character
// lets anything stand before T, a ">" as its last character lets anything stand after it; with
// neither, T must be both a prefix and a suffix of the key (possibly two different occurrences).
// A marker anywhere else still lifts its requirement and is also searched for as part of T.
// A filter that is empty once the markers are removed ("<", ">", "<>") matches every key.
bool SimpleMatch(std::string_view key, std::string_view filter, bool case_sensitive);

// ---------------------------------------------------------------------------------------------
// Grep-like language. Opcodes of the compiled form; each is followed by its operands.
inline constexpr std::uint8_t kOpChar = 1;            // operand: one character
inline constexpr std::uint8_t kOpEndOfKey = 3;        // end test: at the end of the key
inline constexpr std::uint8_t kOpAny = 4;             // any character but CR (13) and LF (10)
inline constexpr std::uint8_t kOpClass = 5;           // members (each > 15): equals one of them
inline constexpr std::uint8_t kOpNegClass = 6;        // members (each > 15): equals none of them
inline constexpr std::uint8_t kOpEndOfWord = 9;       // end test: end of key, space or code < 64
inline constexpr std::uint8_t kOpLetter = 10;         // a-z, with A-Z taken as a-z
inline constexpr std::uint8_t kOpDigit = 11;          // 0-9
inline constexpr std::uint8_t kOpAlphaNum = 12;       // ":n": a letter (as kOpLetter) or a digit
inline constexpr std::uint8_t kOpPunct = 13;          // ": ": not a space, code at most 64
inline constexpr std::uint8_t kOpRange = 14;          // operands: low, high (by character code)
inline constexpr std::uint8_t kOpEndOfCode = 15;      // end of the code, followed by a zero byte
inline constexpr std::uint8_t kLastOpcodeValue = 15;  // class members must lie above this

inline constexpr std::size_t kCompiledPatternSize = 512;

// Code is placed last so that nothing of the structure lies behind it: a write past the buffer
// leaves the object and is caught by AddressSanitizer.
struct TCompiledPattern {
  bool Valid = true;         // false: malformed, every key passes
  bool Anchored = false;     // "^" first: a match must start at the key's first character
  bool WordStart = false;    // "%" first: a match must start at the key's start or after a space
                             // or a character of code at most 64
  std::uint16_t Length = 0;  // bytes before the kOpEndOfCode that ends the code (at most 510)
  std::array<std::uint8_t, kCompiledPatternSize> Code{};
};

// Compiles the first 255 characters of pattern. Every byte goes through one emit step that folds
// A-Z to a-z when case_sensitive is false and refuses to write past the buffer; the code always
// ends with kOpEndOfCode and a zero byte, also for a malformed pattern.
//
// Pattern text: "^" first sets Anchored, "%" first sets WordStart, "$" last is kOpEndOfKey, "&"
// last is kOpEndOfWord (any of these elsewhere: malformed); "." is kOpAny; ":" and one of space,
// a, d, n (either case) gives kOpPunct, kOpLetter, kOpDigit, kOpAlphaNum (any other character, or
// nothing, after ":": malformed); two backslashes and a character match that character literally
// (two backslashes that end the pattern: one literal backslash); any other character, a lone
// backslash included, matches itself. There is no repetition and no alternation.
//
// Classes "[...]" ("[^...]" negated; the "^" is then also a member, so it is excluded too):
// two backslashes and a character add that character; "-" between two members makes a range
// from the member before it to the character after it (itself possibly escaped); a "-" first in
// the class, directly before "]", last in the pattern or right after a range is a member. A class
// that is one range and nothing else compiles to kOpRange. Any other class with ranges compiles
// to kOpClass/kOpNegClass with its ranges written out member by member; a written-out range
// accepts exactly what the same range alone accepts (when ignoring case its bounds are folded and
// the key is compared folded, so "[xA-z]" means what "[xa-z]" does). Malformed: a class without
// "]", a member of code 15 or less (it could not be told from an opcode), and a pattern whose code
// does not fit in the buffer (only classes with written-out ranges can grow that large).
void CompilePattern(std::string_view pattern, bool case_sensitive, TCompiledPattern& out);

// Compiles pattern and searches key with it. Malformed pattern: true. Empty key, or a pattern
// with no tests (only "^" or "%", or nothing): false. Otherwise the key matches when some start
// position s, tried from the key's first character to its last, passes the start checks
// (Anchored: s is 0; WordStart: s is 0 or the character before s is a space or has a code of at
// most 64) and has every test of the code succeed when run from s, the end test included. Every
// test but the end tests consumes one key character and fails at the end of the key. The key is
// read up to its first zero byte.
bool GrepMatch(std::string_view key, std::string_view pattern, bool case_sensitive);

// ---------------------------------------------------------------------------------------------
// The filter state of one store and the scans of its filtered navigation. The match function is
// SimpleMatch until SetUseGrepMatch(true) binds GrepMatch. Positions are 0-based indexes of the
// store's main key list; key_at(position) returns the key stored there and is only called for
// positions inside the range the scan names.
class TKeyFilter {
 public:
  using TMatchFunction = bool (*)(std::string_view key, std::string_view filter,
                                  bool case_sensitive);
  using TKeyAtFunction = std::function<std::string(std::int32_t position)>;

  // Stores the first 255 characters of value; Filtered() becomes (value not empty).
  void SetFilter(std::string_view value);
  const std::string& Filter() const { return FFilter; }
  bool Filtered() const { return !FFilter.empty(); }

  void SetUseGrepMatch(bool value);
  bool UseGrepMatch() const { return FUseGrepMatch; }

  // The bound match function applied to key and Filter().
  bool Matches(std::string_view key, bool case_sensitive) const {
    return FMatch(key, FFilter, case_sensitive);
  }

  // Lowest matching position in [0, count), or count when none matches.
  std::int32_t ScanFirst(std::int32_t count, bool case_sensitive,
                         const TKeyAtFunction& key_at) const;
  // Highest matching position in [0, count), or -1 when none matches.
  std::int32_t ScanLast(std::int32_t count, bool case_sensitive,
                        const TKeyAtFunction& key_at) const;
  // P := current; while P + 1 < count and the key at P + 1 does not match: P := P + 1. Returns P,
  // so that P + 1 is the next matching position, or count when there is none.
  std::int32_t ScanNext(std::int32_t current, std::int32_t count, bool case_sensitive,
                        const TKeyAtFunction& key_at) const;
  // P := current; while P - 1 >= 0 and the key at P - 1 does not match: P := P - 1. Returns P,
  // so that P - 1 is the previous matching position, or -1 when there is none.
  std::int32_t ScanPrior(std::int32_t current, bool case_sensitive,
                         const TKeyAtFunction& key_at) const;
  // Whether a position in [0, current) holds a matching key.
  bool AnyMatchBefore(std::int32_t current, bool case_sensitive,
                      const TKeyAtFunction& key_at) const;
  // Whether a position in [current + 1, count) holds a matching key.
  bool AnyMatchAfter(std::int32_t current, std::int32_t count, bool case_sensitive,
                     const TKeyAtFunction& key_at) const;

 private:
  std::string FFilter;
  bool FUseGrepMatch = false;
  TMatchFunction FMatch = &SimpleMatch;
};
