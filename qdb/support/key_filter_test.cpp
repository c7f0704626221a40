#include "qdb/support/key_filter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr bool kCase = true;     // the key index regards case
constexpr bool kNoCase = false;  // the key index ignores case (the default)

struct TGrepCase {
  const char* Pattern;
  std::string Key;
  bool CaseSensitive;
  bool Expected;
};

// One row per rule of the grep-like language; "malformed" rows expect every key to pass.
const TGrepCase kGrepCases[] = {
    // Literal characters, searched anywhere; each consumes one key character.
    {"abc", "xxabcxx", kNoCase, true},
    {"abc", "abx", kNoCase, false},
    {"abc", "ab", kNoCase, false},
    {"", "abc", kNoCase, false},
    {"abc", "", kNoCase, false},
    // Case folding: ASCII letters only, in pattern and key, following the case mode.
    {"ABC", "xabcx", kNoCase, true},
    {"abc", "XABCX", kNoCase, true},
    {"ABC", "xabcx", kCase, false},
    {"abc", "ABC", kCase, false},
    {"\xC4", "\xE4", kNoCase, false},
    {"\xE4", "\xE4", kNoCase, true},
    // "^" and "%" first: start checks; alone they leave no test and match nothing.
    {"^abc", "abcx", kNoCase, true},
    {"^abc", "xabc", kNoCase, false},
    {"^", "abc", kNoCase, false},
    {"%", "abc", kNoCase, false},
    {"%ab", "ab", kNoCase, true},
    {"%ab", "xab", kNoCase, false},
    {"%ab", "x ab", kNoCase, true},
    {"%ab", "x@ab", kNoCase, true},
    {"%ab", "x[ab", kNoCase, false},
    // Several start positions qualify: any one that passes everything decides.
    {"%ab", "xab ab", kNoCase, true},
    {"ab$", "abab", kNoCase, true},
    {"^ab$", "abab", kNoCase, false},
    // End tests: "$" the end of the key; "&" also a space or a code below "@".
    {"ab$", "xab", kNoCase, true},
    {"ab$", "abx", kNoCase, false},
    {"$", "abc", kNoCase, false},
    {"ab&", "ab", kNoCase, true},
    {"ab&", "ab x", kNoCase, true},
    {"ab&", "ab1", kNoCase, true},
    {"ab&", "ab@", kNoCase, false},
    {"ab&", "abc", kNoCase, false},
    // "." is any character but CR and LF, and needs one.
    {"a.c", "abc", kNoCase, true},
    {"a.c", "a\tc", kNoCase, true},
    {"a.c", "a\rc", kNoCase, false},
    {"a.c", "a\nc", kNoCase, false},
    {"a.", "a", kNoCase, false},
    // Named classes, either case of their letter.
    {":a", "12x", kNoCase, true},
    {":a", "123", kNoCase, false},
    {":A", "Q", kCase, true},
    {":d", "ab5", kNoCase, true},
    {":D", "abc", kNoCase, false},
    {":n", "--x", kNoCase, true},
    {":N", "--5", kCase, true},
    {":n", "-- ", kNoCase, false},
    {": ", "ab,", kNoCase, true},
    {": ", "a@", kNoCase, true},
    {": ", "a b", kNoCase, false},
    {"x: ", "x", kNoCase, false},
    // Bracket classes.
    {"[abc]", "xxb", kNoCase, true},
    {"[abc]", "xyz", kNoCase, false},
    {"[ABC]", "xb", kNoCase, true},
    {"[^abc]", "abcd", kNoCase, true},
    {"[^abc]", "abc", kNoCase, false},
    {"[^abc]", "^", kNoCase, false},
    {"x[^a]", "x", kNoCase, false},
    {"[]", "abc", kNoCase, false},
    {"[-a]", "-", kNoCase, true},
    {"[a-]", "-", kNoCase, true},
    {"[\\\\]]", "]", kNoCase, true},
    {"[\\\\\\]", "\\", kNoCase, true},
    // Ranges, alone or among other members, negated or not.
    {"[a-f]", "z9c", kNoCase, true},
    {"[a-f]", "xyz", kNoCase, false},
    {"[A-F]", "c", kNoCase, true},
    {"[A-F]", "c", kCase, false},
    {"[A-z]", "[", kCase, true},
    {"[A-z]", "[", kNoCase, false},
    {"[xa-c]", "b", kNoCase, true},
    {"[xa-c]", "x", kNoCase, true},
    {"[xa-c]", "d", kNoCase, false},
    {"[xA-z]", "[", kCase, true},
    {"[xA-z]", "[", kNoCase, false},
    {"[x!-d]", "C", kNoCase, true},
    {"[x!-d]", "Z", kNoCase, false},
    {"[x!-d]", "Z", kCase, true},
    {"[^a-c]", "b", kNoCase, false},
    {"[^a-c]", "d", kNoCase, true},
    {"[^a-c]", "^", kNoCase, false},
    {"[a-c-e]", "-", kNoCase, true},
    {"[a-c-e]", "d", kNoCase, false},
    // Escapes and the lone backslash.
    {"\\\\.", "a.b", kNoCase, true},
    {"\\\\.", "ab", kNoCase, false},
    {"\\\\^x", "^x", kNoCase, true},
    {"a\\\\$", "xa$", kNoCase, true},
    {"\\\\[", "[", kNoCase, true},
    {"a\\\\", "a\\", kNoCase, true},
    {"a\\\\", "ab", kNoCase, false},
    {"\\d", "\\d", kNoCase, true},
    {"\\d", "5", kNoCase, false},
    {"\\.", "\\x", kNoCase, true},
    // No repetition or alternation: these are ordinary characters.
    {"a*", "a*", kNoCase, true},
    {"a*", "aaa", kNoCase, false},
    {"(a|b)", "(a|b)", kNoCase, true},
    // Malformed patterns: every key passes.
    {"a^b", "zzz", kNoCase, true},
    {"a%", "zzz", kNoCase, true},
    {"^%a", "zzz", kNoCase, true},
    {"a$b", "zzz", kNoCase, true},
    {"a&b", "zzz", kNoCase, true},
    {":x", "zzz", kNoCase, true},
    {"a:", "zzz", kNoCase, true},
    {"[abc", "zzz", kNoCase, true},
    {"[\t]", "zzz", kNoCase, true},
    {"[", "", kNoCase, true},
    // The key ends at its first zero byte and after 255 characters.
    {"cd", std::string("ab\0cd", 5), kNoCase, false},
    {"zz", std::string(255, 'a') + "zz", kNoCase, false},
    {"az$", std::string(254, 'a') + "zz", kNoCase, true},
};

TEST(KeyFilterTest, GrepMatchFollowsEveryRule) {
  for (const auto& c : kGrepCases) {
    EXPECT_EQ(GrepMatch(c.Key, c.Pattern, c.CaseSensitive), c.Expected)
        << "pattern \"" << c.Pattern << "\" key \"" << c.Key << "\" case sensitive "
        << c.CaseSensitive;
  }
}

struct TCompileCase {
  const char* Pattern;
  bool CaseSensitive;
  std::vector<std::uint8_t> Code;  // without the terminator
  bool Anchored;
  bool WordStart;
};

TEST(KeyFilterTest, CompilePatternEmitsFoldedCodeAndTerminator) {
  const TCompileCase cases[] = {
      {"Ab", kNoCase, {kOpChar, 'a', kOpChar, 'b'}, false, false},
      {"Ab", kCase, {kOpChar, 'A', kOpChar, 'b'}, false, false},
      {"^.$", kCase, {kOpAny, kOpEndOfKey}, true, false},
      {"%:a:D:n: &",
       kCase,
       {kOpLetter, kOpDigit, kOpAlphaNum, kOpPunct, kOpEndOfWord},
       false,
       true},
      {"[A-Z]", kNoCase, {kOpRange, 'a', 'z'}, false, false},
      {"[A-Z]", kCase, {kOpRange, 'A', 'Z'}, false, false},
      {"[cBa]", kNoCase, {kOpClass, 'a', 'b', 'c'}, false, false},
      {"[^b]", kCase, {kOpNegClass, '^', 'b'}, false, false},
      {"[x0-2]", kCase, {kOpClass, '0', '1', '2', 'x'}, false, false},
      {"\\\\X\\y", kNoCase, {kOpChar, 'x', kOpChar, '\\', kOpChar, 'y'}, false, false},
  };
  for (const auto& c : cases) {
    TCompiledPattern out;
    CompilePattern(c.Pattern, c.CaseSensitive, out);
    ASSERT_TRUE(out.Valid) << c.Pattern;
    ASSERT_EQ(out.Length, c.Code.size()) << c.Pattern;
    EXPECT_EQ(std::vector<std::uint8_t>(out.Code.begin(), out.Code.begin() + out.Length), c.Code)
        << c.Pattern;
    EXPECT_EQ(out.Code[out.Length], kOpEndOfCode) << c.Pattern;
    EXPECT_EQ(out.Code[out.Length + 1], 0) << c.Pattern;
    EXPECT_EQ(out.Anchored, c.Anchored) << c.Pattern;
    EXPECT_EQ(out.WordStart, c.WordStart) << c.Pattern;
  }
}

std::string Repeat(const std::string& unit, std::size_t length) {
  std::string text;
  while (text.size() < length) text += unit;
  return text;
}

// Code is the last member, so a heap-allocated pattern ends where Code ends: AddressSanitizer
// reports any write past the buffer.
static_assert(offsetof(TCompiledPattern, Code) + kCompiledPatternSize == sizeof(TCompiledPattern));

TEST(KeyFilterTest, LongPatternsNeverWritePastTheCode) {
  struct TLongCase {
    std::string Unit;  // its length divides 255
    bool Fits;
  };
  const TLongCase cases[] = {
      {"a", true},                 // 2 bytes per character: 510, the largest code that fits
      {"\\\\]", true},             // escapes
      {"\\a.", true},              // lone backslashes
      {"[^]", true},               // negated one-member classes
      {"[\\\\\\]", true},          // classes of an escaped backslash
      {"[a-z]", true},             // ranges
      {"[^-~]", false},            // negated ranges are written out member by member
      {"[x -~][x -~]abc", false},  // classes mixing members and ranges
      {"[^!-\\\\\xFF]1234567", false},
      {"[\x10-\xFF\x10]abcdefghi", false},  // every member that can be encoded
  };
  for (const auto& c : cases) {
    ASSERT_EQ(255 % c.Unit.size(), 0u) << c.Unit;
    const std::string pattern = Repeat(c.Unit, 255);
    for (const bool case_sensitive : {kCase, kNoCase}) {
      auto out = std::make_unique<TCompiledPattern>();
      CompilePattern(pattern, case_sensitive, *out);
      EXPECT_EQ(out->Valid, c.Fits) << c.Unit;
      ASSERT_LE(out->Length, kCompiledPatternSize - 2) << c.Unit;
      EXPECT_EQ(out->Code[out->Length], kOpEndOfCode) << c.Unit;
      EXPECT_EQ(out->Code[out->Length + 1], 0) << c.Unit;
      // A pattern too large for the buffer is malformed and lets every key pass.
      EXPECT_EQ(GrepMatch("\x01", pattern, case_sensitive), !c.Fits) << c.Unit;
    }
  }
  // Only the first 255 characters of a pattern count: the unclosed class is cut off.
  TCompiledPattern exact;
  CompilePattern(std::string(255, 'a') + "[", kCase, exact);
  EXPECT_TRUE(exact.Valid);
  EXPECT_EQ(exact.Length, kCompiledPatternSize - 2);
}

struct TSimpleCase {
  const char* Filter;
  const char* Key;
  bool CaseSensitive;
  bool Expected;
};

TEST(KeyFilterTest, SimpleMatchFollowsItsMarkers) {
  const TSimpleCase cases[] = {
      // Markers alone, or nothing: every key.
      {"<", "abc", kNoCase, true},
      {">", "abc", kNoCase, true},
      {"<>", "abc", kNoCase, true},
      {"", "abc", kNoCase, true},
      // No markers: prefix and suffix, possibly different occurrences.
      {"abc", "abc", kNoCase, true},
      {"abc", "abcd", kNoCase, false},
      {"abc", "xabc", kNoCase, false},
      {"abc", "abcxabc", kNoCase, true},
      {"abc", "ab", kNoCase, false},
      {"abc", "", kNoCase, false},
      // "<" first: anything before; ">" last: anything after.
      {"<abc", "xxabc", kNoCase, true},
      {"<abc", "xxabcx", kNoCase, false},
      {"abc>", "abcxx", kNoCase, true},
      {"abc>", "xabcx", kNoCase, false},
      {"<abc>", "xxabcxx", kNoCase, true},
      {"<abc>", "xxabxx", kNoCase, false},
      // Markers that stay: they lift their requirement and are searched for as characters.
      {"a<b", "xa<b", kNoCase, true},
      {"a<b", "ab", kNoCase, false},
      {"a<b", "a<bx", kNoCase, false},
      {"<<a", "x<a", kNoCase, true},
      {"<<a", "xa", kNoCase, false},
      {"a>b", "a>bx", kNoCase, true},
      {"a>b", "xa>b", kNoCase, false},
      {">ab", ">abz", kNoCase, true},
      {"ab>>", "ab>>x", kNoCase, true},
      {"ab>>", "abx", kNoCase, false},
      // Case: ASCII letters only, following the case mode.
      {"<ABC", "xabc", kNoCase, true},
      {"<abc", "xABC", kNoCase, true},
      {"<ABC", "xabc", kCase, false},
      {"<\xC4", "x\xE4", kNoCase, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimpleMatch(c.Key, c.Filter, c.CaseSensitive), c.Expected)
        << "filter \"" << c.Filter << "\" key \"" << c.Key << "\" case sensitive "
        << c.CaseSensitive;
  }
  // Only the first 255 characters of the key count.
  EXPECT_FALSE(SimpleMatch(std::string(255, 'a') + "z", "<z", kCase));
}

TEST(KeyFilterTest, FilterStateBindsTheMatchFunction) {
  TKeyFilter filter;
  EXPECT_FALSE(filter.Filtered());
  EXPECT_FALSE(filter.UseGrepMatch());

  filter.SetFilter("^a.c");
  EXPECT_TRUE(filter.Filtered());
  EXPECT_FALSE(filter.Matches("abc", kNoCase));  // the simple language: literal "^a.c"
  EXPECT_TRUE(filter.Matches("^a.c", kNoCase));
  filter.SetUseGrepMatch(true);
  EXPECT_TRUE(filter.UseGrepMatch());
  EXPECT_TRUE(filter.Matches("AXC", kNoCase));
  EXPECT_FALSE(filter.Matches("AXC", kCase));
  filter.SetUseGrepMatch(false);
  EXPECT_FALSE(filter.Matches("abc", kNoCase));

  filter.SetFilter(std::string(300, 'x'));
  EXPECT_EQ(filter.Filter().size(), 255u);
  filter.SetFilter("");
  EXPECT_FALSE(filter.Filtered());
}

TEST(KeyFilterTest, ScansStopAtTheNearestMatchingKey) {
  const std::vector<std::string> keys = {"alpha", "beta", "gamma", "ALPINE", "delta"};
  const auto count = static_cast<std::int32_t>(keys.size());
  std::vector<std::int32_t> visited;
  const TKeyFilter::TKeyAtFunction key_at = [&](std::int32_t p) {
    visited.push_back(p);
    return keys.at(static_cast<std::size_t>(p));
  };

  for (const bool grep : {false, true}) {
    TKeyFilter filter;
    filter.SetUseGrepMatch(grep);
    filter.SetFilter(grep ? "^al" : "al>");  // matches positions 0 and 3 when ignoring case

    EXPECT_EQ(filter.ScanFirst(count, kNoCase, key_at), 0);
    EXPECT_EQ(filter.ScanLast(count, kNoCase, key_at), 3);
    EXPECT_EQ(filter.ScanNext(0, count, kNoCase, key_at), 2);
    EXPECT_EQ(filter.ScanNext(3, count, kNoCase, key_at), count - 1);  // no next match
    EXPECT_EQ(filter.ScanPrior(3, kNoCase, key_at), 1);
    EXPECT_EQ(filter.ScanPrior(0, kNoCase, key_at), 0);  // no earlier match
    EXPECT_FALSE(filter.AnyMatchBefore(0, kNoCase, key_at));
    EXPECT_TRUE(filter.AnyMatchBefore(3, kNoCase, key_at));
    EXPECT_TRUE(filter.AnyMatchAfter(0, count, kNoCase, key_at));
    EXPECT_FALSE(filter.AnyMatchAfter(3, count, kNoCase, key_at));

    // Case-sensitive index: "ALPINE" no longer matches.
    EXPECT_EQ(filter.ScanLast(count, kCase, key_at), 0);
    EXPECT_EQ(filter.ScanNext(0, count, kCase, key_at), count - 1);

    // Nothing matches: First gives count, Last gives -1 (both out of bounds for MoveTo).
    filter.SetFilter(grep ? "zz" : "<zz>");
    EXPECT_EQ(filter.ScanFirst(count, kNoCase, key_at), count);
    EXPECT_EQ(filter.ScanLast(count, kNoCase, key_at), -1);
    EXPECT_EQ(filter.ScanFirst(0, kNoCase, key_at), 0);
    EXPECT_EQ(filter.ScanLast(0, kNoCase, key_at), -1);
  }
  for (const std::int32_t p : visited) {
    EXPECT_GE(p, 0);
    EXPECT_LT(p, count);
  }
}

}  // namespace
