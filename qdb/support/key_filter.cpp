#include "qdb/support/key_filter.h"

#include <bitset>
#include <cstring>
#include <utility>

#include "qdb/qdb_format.h"

namespace {

// A key, and a filter, are short strings of at most kMaxKeyLength characters.
using qdb_format::kMaxKeyLength;

// Room for the code proper: the last two bytes always hold kOpEndOfCode and its zero byte.
constexpr std::size_t kCodeBodyLimit = kCompiledPatternSize - 2;

using TByte = std::uint8_t;

std::string_view Truncated(std::string_view text) { return text.substr(0, kMaxKeyLength); }

TByte ToLowerAscii(TByte c) { return (c >= 'A' && c <= 'Z') ? static_cast<TByte>(c + 32) : c; }
TByte ToUpperAscii(TByte c) { return (c >= 'a' && c <= 'z') ? static_cast<TByte>(c - 32) : c; }

bool IsSpaceOrBelowAt(TByte c) { return c == ' ' || c < '@'; }
bool IsLetter(TByte c) {
  const TByte folded = ToLowerAscii(c);
  return folded >= 'a' && folded <= 'z';
}
bool IsDigit(TByte c) { return c >= '0' && c <= '9'; }

// A copy of at most 255 characters, folded to upper case when the match ignores case.
struct TShortCopy {
  std::array<char, kMaxKeyLength> Text;
  std::size_t Size = 0;

  TShortCopy(std::string_view source, bool case_sensitive) {
    source = Truncated(source);
    Size = source.size();
    for (std::size_t i = 0; i < Size; ++i) {
      const auto c = static_cast<TByte>(source[i]);
      Text[i] = static_cast<char>(case_sensitive ? c : ToUpperAscii(c));
    }
  }
  std::string_view View() const { return {Text.data(), Size}; }
};

// Writes the compiled code. Every byte goes through Put, the one emit step: it folds A-Z when
// matching ignores case (opcodes lie below 16 and are never touched) and never writes past the
// buffer. Body bytes stop two short of the end so that the terminator always fits; a body that
// would not fit marks the pattern malformed.
class TCodeWriter {
 public:
  TCodeWriter(TCompiledPattern& out, bool case_sensitive)
      : FOut(out), FCaseSensitive(case_sensitive) {}

  void Emit(TByte b) {
    if (FLength >= kCodeBodyLimit) {
      FOut.Valid = false;
      return;
    }
    Put(b);
  }

  void Finish() {
    FOut.Length = static_cast<std::uint16_t>(FLength);
    Put(kOpEndOfCode);
    Put(0);
  }

 private:
  void Put(TByte b) {
    if (FLength >= FOut.Code.size()) return;
    FOut.Code[FLength++] = FCaseSensitive ? b : ToLowerAscii(b);
  }

  TCompiledPattern& FOut;
  bool FCaseSensitive;
  std::size_t FLength = 0;
};

class TPatternCompiler {
 public:
  TPatternCompiler(std::string_view pattern, bool case_sensitive, TCompiledPattern& out)
      : FPattern(Truncated(pattern)),
        FCaseSensitive(case_sensitive),
        FOut(out),
        FWriter(out, case_sensitive) {}

  void Run() {
    const std::size_t n = FPattern.size();
    std::size_t i = 0;
    while (i < n && FOut.Valid) {
      const TByte c = At(i);
      switch (c) {
        case '^':
        case '%':
          if (i != 0) return Malformed();
          (c == '^' ? FOut.Anchored : FOut.WordStart) = true;
          ++i;
          break;
        case '$':
        case '&':
          if (i != n - 1) return Malformed();
          FWriter.Emit(c == '$' ? kOpEndOfKey : kOpEndOfWord);
          ++i;
          break;
        case '.':
          FWriter.Emit(kOpAny);
          ++i;
          break;
        case ':':
          // A ":" with nothing after it names no class: malformed.
          if (i + 1 >= n) return Malformed();
          switch (ToLowerAscii(At(i + 1))) {
            case ' ':
              FWriter.Emit(kOpPunct);
              break;
            case 'a':
              FWriter.Emit(kOpLetter);
              break;
            case 'd':
              FWriter.Emit(kOpDigit);
              break;
            case 'n':
              FWriter.Emit(kOpAlphaNum);
              break;
            default:
              return Malformed();
          }
          i += 2;
          break;
        case '[':
          i = CompileClass(i + 1);
          break;
        default: {
          TByte literal = c;
          ++i;
          if (c == '\\' && i < n && At(i) == '\\') {
            // An escape; two backslashes that end the pattern stand for one backslash.
            ++i;
            if (i < n) literal = At(i++);
          }
          FWriter.Emit(kOpChar);
          FWriter.Emit(literal);
          break;
        }
      }
    }
  }

  void Finish() { FWriter.Finish(); }

 private:
  TByte At(std::size_t i) const { return static_cast<TByte>(FPattern[i]); }
  TByte Fold(TByte c) const { return FCaseSensitive ? c : ToLowerAscii(c); }
  void Malformed() { FOut.Valid = false; }

  // Reads one class member at i (an escape or a plain character) and returns the index after it.
  std::size_t ReadMember(std::size_t i, TByte& member) const {
    const std::size_t n = FPattern.size();
    if (At(i) == '\\' && i + 2 < n && At(i + 1) == '\\') {
      member = At(i + 2);
      return i + 3;
    }
    member = At(i);
    return i + 1;
  }

  // Compiles the class whose text starts at first (just after "[") and returns the index after
  // its "]"; an unclosed class marks the pattern malformed.
  std::size_t CompileClass(std::size_t first) {
    const std::size_t n = FPattern.size();
    const bool negated = first < n && At(first) == '^';
    // Single members in order (the last one may become a range's low end), and ranges; a
    // pattern of 255 characters holds at most 255 members or 85 ranges.
    std::array<TByte, kMaxKeyLength> plain;
    std::size_t plain_count = 0;
    std::array<std::pair<TByte, TByte>, kMaxKeyLength / 3 + 1> ranges;
    std::size_t range_count = 0;
    bool last_was_plain = false;
    std::size_t i = first;
    while (i < n && At(i) != ']') {
      if (At(i) == '-' && i != first && i + 1 < n && At(i + 1) != ']' && last_was_plain) {
        const TByte low = plain[--plain_count];
        TByte high = 0;
        i = ReadMember(i + 1, high);
        ranges[range_count++] = {low, high};
        last_was_plain = false;
        continue;
      }
      TByte member = 0;
      i = ReadMember(i, member);
      plain[plain_count++] = member;
      last_was_plain = true;
    }
    if (i >= n) {
      Malformed();
      return n;
    }

    if (!negated && plain_count == 0 && range_count == 1) {
      FWriter.Emit(kOpRange);
      FWriter.Emit(ranges[0].first);
      FWriter.Emit(ranges[0].second);
      return i + 1;
    }

    std::bitset<256> members;
    for (std::size_t m = 0; m < plain_count; ++m) members.set(Fold(plain[m]));
    for (std::size_t r = 0; r < range_count; ++r) {
      const TByte from = Fold(ranges[r].first);
      const TByte to = Fold(ranges[r].second);
      for (unsigned c = from; c <= to; ++c) {
        // The same range alone is compared with the folded key, which holds no A-Z when case
        // is ignored: leave those out too, or the emit step would turn them into a-z.
        if (!FCaseSensitive && c >= 'A' && c <= 'Z') continue;
        members.set(c);
      }
    }
    for (unsigned c = 0; c <= kLastOpcodeValue; ++c) {
      if (members.test(c)) {
        Malformed();
        return i + 1;
      }
    }
    FWriter.Emit(negated ? kOpNegClass : kOpClass);
    for (unsigned c = kLastOpcodeValue + 1; c < 256 && FOut.Valid; ++c) {
      if (members.test(c)) FWriter.Emit(static_cast<TByte>(c));
    }
    return i + 1;
  }

  std::string_view FPattern;
  bool FCaseSensitive;
  TCompiledPattern& FOut;
  TCodeWriter FWriter;
};

// Runs the code from the start position s of a zero-terminated key of length len.
bool RunCode(const TCompiledPattern& pattern, const TByte* key, std::size_t len, std::size_t s) {
  const auto& code = pattern.Code;
  std::size_t p = s;
  std::size_t pc = 0;
  // Every opcode's operands lie before the terminator at Length, so pc stays inside the buffer;
  // the bound is checked anyway so that no code can lead the matcher out of it.
  while (pc < code.size()) {
    const TByte op = code[pc++];
    if (op == kOpEndOfCode) return true;
    if (op == kOpEndOfKey) {
      if (p != len) return false;
      continue;
    }
    if (op == kOpEndOfWord) {
      if (p != len && !IsSpaceOrBelowAt(key[p])) return false;
      continue;
    }
    if (p >= len) return false;
    const TByte c = key[p++];
    bool ok = false;
    switch (op) {
      case kOpChar:
        ok = pc < code.size() && c == code[pc];
        ++pc;
        break;
      case kOpAny:
        ok = c != 13 && c != 10;
        break;
      case kOpClass:
      case kOpNegClass: {
        bool found = false;
        while (pc < code.size() && code[pc] > kLastOpcodeValue) {
          if (code[pc++] == c) found = true;
        }
        ok = (op == kOpClass) == found;
        break;
      }
      case kOpLetter:
        ok = IsLetter(c);
        break;
      case kOpDigit:
        ok = IsDigit(c);
        break;
      case kOpAlphaNum:
        ok = IsLetter(c) || IsDigit(c);
        break;
      case kOpPunct:
        ok = c != ' ' && c <= '@';
        break;
      case kOpRange:
        ok = pc + 1 < code.size() && code[pc] <= c && c <= code[pc + 1];
        pc += 2;
        break;
      default:
        return false;
    }
    if (!ok) return false;
  }
  return false;
}

}  // namespace

bool SimpleMatch(std::string_view key, std::string_view filter, bool case_sensitive) {
  const TShortCopy key_copy(key, case_sensitive);
  const TShortCopy filter_copy(filter, case_sensitive);
  const std::string_view k = key_copy.View();
  std::string_view t = filter_copy.View();

  const bool start_marker = t.find('<') != std::string_view::npos;
  if (!t.empty() && t.front() == '<') t.remove_prefix(1);
  const std::size_t first_end_marker = t.find('>');
  const bool end_marker = first_end_marker != std::string_view::npos;
  if (end_marker && first_end_marker == t.size() - 1) t.remove_suffix(1);

  if (t.empty()) return true;
  if (k.find(t) == std::string_view::npos) return false;
  if (!start_marker && !k.starts_with(t)) return false;
  if (!end_marker && !k.ends_with(t)) return false;
  return true;
}

void CompilePattern(std::string_view pattern, bool case_sensitive, TCompiledPattern& out) {
  out.Valid = true;
  out.Anchored = false;
  out.WordStart = false;
  out.Length = 0;
  TPatternCompiler compiler(pattern, case_sensitive, out);
  compiler.Run();
  compiler.Finish();
}

bool GrepMatch(std::string_view key, std::string_view pattern, bool case_sensitive) {
  // The key is copied once; it ends at its first zero byte like a stored key.
  std::array<TByte, kMaxKeyLength + 1> buffer;
  const std::string_view source = Truncated(key);
  if (!source.empty()) std::memcpy(buffer.data(), source.data(), source.size());
  buffer[source.size()] = 0;
  const std::size_t len = std::strlen(reinterpret_cast<const char*>(buffer.data()));

  TCompiledPattern compiled;
  CompilePattern(pattern, case_sensitive, compiled);
  if (!compiled.Valid) return true;
  if (len == 0 || compiled.Length == 0) return false;

  if (!case_sensitive) {
    for (std::size_t i = 0; i < len; ++i) buffer[i] = ToLowerAscii(buffer[i]);
  }

  // Decision among several start positions: the key matches as soon as one start position
  // passes the start checks and every test, its end test included, succeeds from there.
  const bool leading_char = compiled.Code[0] == kOpChar;
  for (std::size_t s = 0; s < len; ++s) {
    if (compiled.Anchored && s != 0) break;
    if (compiled.WordStart && s != 0 && !(buffer[s - 1] == ' ' || buffer[s - 1] <= '@')) continue;
    // A start where the leading literal cannot match needs no run of the code.
    if (leading_char && buffer[s] != compiled.Code[1]) continue;
    if (RunCode(compiled, buffer.data(), len, s)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------

void TKeyFilter::SetFilter(std::string_view value) { FFilter.assign(Truncated(value)); }

void TKeyFilter::SetUseGrepMatch(bool value) {
  FUseGrepMatch = value;
  FMatch = value ? &GrepMatch : &SimpleMatch;
}

std::int32_t TKeyFilter::ScanFirst(std::int32_t count, bool case_sensitive,
                                   const TKeyAtFunction& key_at) const {
  for (std::int32_t p = 0; p < count; ++p) {
    if (Matches(key_at(p), case_sensitive)) return p;
  }
  return count;
}

std::int32_t TKeyFilter::ScanLast(std::int32_t count, bool case_sensitive,
                                  const TKeyAtFunction& key_at) const {
  for (std::int32_t p = count - 1; p >= 0; --p) {
    if (Matches(key_at(p), case_sensitive)) return p;
  }
  return -1;
}

std::int32_t TKeyFilter::ScanNext(std::int32_t current, std::int32_t count, bool case_sensitive,
                                  const TKeyAtFunction& key_at) const {
  std::int32_t p = current;
  while (p + 1 < count && !Matches(key_at(p + 1), case_sensitive)) ++p;
  return p;
}

std::int32_t TKeyFilter::ScanPrior(std::int32_t current, bool case_sensitive,
                                   const TKeyAtFunction& key_at) const {
  std::int32_t p = current;
  while (p - 1 >= 0 && !Matches(key_at(p - 1), case_sensitive)) --p;
  return p;
}

bool TKeyFilter::AnyMatchBefore(std::int32_t current, bool case_sensitive,
                                const TKeyAtFunction& key_at) const {
  for (std::int32_t p = current - 1; p >= 0; --p) {
    if (Matches(key_at(p), case_sensitive)) return true;
  }
  return false;
}

bool TKeyFilter::AnyMatchAfter(std::int32_t current, std::int32_t count, bool case_sensitive,
                               const TKeyAtFunction& key_at) const {
  for (std::int32_t p = current + 1; p < count; ++p) {
    if (Matches(key_at(p), case_sensitive)) return true;
  }
  return false;
}
