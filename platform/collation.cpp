// Key comparison in the Windows order for code page 1252 keys.
//
// The Windows sort key of a string is built from per-byte weights at four levels:
//   level 1, the base character, 0, 1 or 2 units per byte (the ligatures give two);
//   level 2, the diacritic, and level 3, the case, one weight per level-1 unit;
//   level 4, one (position, weight) entry per hyphen, apostrophe, dash or control byte, which
//   have no level-1 unit; the position is the number of level-1 units before the byte.
// The soft hyphen has no weight at any level. Two keys compare as their sort keys compare byte
// by byte, which amounts to: level-1 units in order, a shorter sequence first; then level-2
// weights in order; then level-3 weights; then level-4 entries in order, where the entry nearer
// the start is the greater, then the heavier weight, and a string with more entries is greater.
//
// Comparing never builds the sort keys. A common byte prefix adds the same units to both keys
// at every level and shifts every later level-4 position by the same amount, so it is skipped.
// The rest is walked unit by unit at level 1, noting the first level-2 and level-3 differences
// on the way; level 4 is only walked when the first three levels are all equal.
#include "platform/collation.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

struct ByteWeights {
  std::uint16_t primary;        // level-1 weight of the first unit, 0 for none
  std::uint16_t primary2;       // level-1 weight of a ligature's second unit, 0 for none
  std::uint8_t diacritic;       // level-2 weight of each unit
  std::uint8_t case_sensitive;  // level-3 weight of each unit with regard to case
  std::uint8_t case_ignored;    // level-3 weight of each unit ignoring case
  std::uint8_t special;         // level-4 weight, 0 when the byte has level-1 units
};

constexpr ByteWeights kByteWeights[256] = {
#include "platform/collation_table.inc"
};

// One byte's weights packed for the walk: a level-1 unit as primary << 16 | diacritic << 8 |
// case, so that units with different level-1 weights order as their level-1 weights do.
struct PackedWeights {
  std::uint32_t unit;   // first unit, 0 for a byte without level-1 weight
  std::uint32_t unit2;  // a ligature's second unit, 0 otherwise
  std::uint32_t special;
  std::uint32_t units;  // level-1 units the byte contributes: 0, 1 or 2
};

using PackedTable = std::array<PackedWeights, 256>;

constexpr PackedTable Pack(bool case_sensitive) {
  PackedTable table{};
  for (int i = 0; i < 256; ++i) {
    const ByteWeights& w = kByteWeights[i];
    const std::uint32_t lower =
        std::uint32_t{w.diacritic} << 8 | (case_sensitive ? w.case_sensitive : w.case_ignored);
    PackedWeights& p = table[i];
    p.unit = w.primary ? std::uint32_t{w.primary} << 16 | lower : 0;
    p.unit2 = w.primary2 ? std::uint32_t{w.primary2} << 16 | lower : 0;
    p.special = w.special;
    p.units = (w.primary ? 1 : 0) + (w.primary2 ? 1 : 0);
  }
  return table;
}

constexpr PackedTable kCaseSensitive = Pack(true);
constexpr PackedTable kCaseIgnored = Pack(false);

// Walks the level-1 units of a byte range; yields 0 at the end.
class UnitCursor {
 public:
  UnitCursor(const unsigned char* p, const unsigned char* end, const PackedTable& table)
      : p_(p), end_(end), table_(table) {}

  std::uint32_t Next() {
    if (pending_) {
      const std::uint32_t unit = pending_;
      pending_ = 0;
      return unit;
    }
    while (p_ != end_) {
      const PackedWeights& w = table_[*p_++];
      if (w.unit) {
        pending_ = w.unit2;
        return w.unit;
      }
    }
    return 0;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  const PackedTable& table_;
  std::uint32_t pending_ = 0;
};

// Walks the level-4 entries of a byte range with their positions.
class SpecialCursor {
 public:
  SpecialCursor(const unsigned char* p, const unsigned char* end, const PackedTable& table)
      : p_(p), end_(end), table_(table) {}

  // Moves to the next entry; false at the end.
  bool Next() {
    while (p_ != end_) {
      const PackedWeights& w = table_[*p_++];
      if (w.special) {
        weight_ = w.special;
        return true;
      }
      position_ += w.units;
    }
    return false;
  }

  std::uint32_t position() const { return position_; }
  std::uint32_t weight() const { return weight_; }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  const PackedTable& table_;
  std::uint32_t position_ = 0;
  std::uint32_t weight_ = 0;
};

int Sign(std::uint32_t x, std::uint32_t y) { return x < y ? -1 : 1; }

// The first level-2 and the first level-3 difference between units of equal level-1 weight.
struct UnitTies {
  int diacritic_order = 0;
  int case_order = 0;

  void Note(std::uint32_t ua, std::uint32_t ub) {
    if ((ua ^ ub) & 0xFF00) {
      if (!diacritic_order) diacritic_order = Sign(ua, ub);
    } else if (!case_order) {
      case_order = Sign(ua, ub);
    }
  }
};

// Length of the common prefix of two byte ranges of at least n bytes, 8 bytes at a time.
std::size_t CommonPrefix(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

int CompareSpecial(const unsigned char* a, const unsigned char* a_end, const unsigned char* b,
                   const unsigned char* b_end, const PackedTable& table) {
  SpecialCursor ca(a, a_end, table);
  SpecialCursor cb(b, b_end, table);
  for (;;) {
    const bool has_a = ca.Next();
    const bool has_b = cb.Next();
    if (!has_a || !has_b) return has_a == has_b ? 0 : (has_a ? 1 : -1);
    // An entry nearer the start makes the key greater.
    if (ca.position() != cb.position()) return Sign(cb.position(), ca.position());
    if (ca.weight() != cb.weight()) return Sign(ca.weight(), cb.weight());
  }
}

}  // namespace

int CompareKeys(std::string_view a, std::string_view b, bool case_sensitive) {
  const PackedTable& table = case_sensitive ? kCaseSensitive : kCaseIgnored;
  auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  const unsigned char* const a_end = pa + a.size();
  const unsigned char* const b_end = pb + b.size();

  const std::size_t i = CommonPrefix(pa, pb, a.size() < b.size() ? a.size() : b.size());
  if (i == a.size() && i == b.size()) return 0;
  pa += i;
  pb += i;

  // Most comparisons are decided by the level-1 units of the first differing bytes.
  if (pa != a_end && pb != b_end) {
    const std::uint32_t ua = table[*pa].unit;
    const std::uint32_t ub = table[*pb].unit;
    if (ua && ub && ((ua ^ ub) >> 16)) return Sign(ua, ub);
  }

  // Level 1, noting the first level-2 and the first level-3 difference on the way. While both
  // keys have bytes of one unit each, the walk goes byte by byte; the cursors take the rest.
  UnitTies ties;
  const unsigned char* qa = pa;
  const unsigned char* qb = pb;
  while (qa != a_end && qb != b_end) {
    const PackedWeights& wa = table[*qa];
    const PackedWeights& wb = table[*qb];
    if ((wa.units & wb.units) != 1) break;
    ++qa;
    ++qb;
    if (wa.unit != wb.unit) {
      if ((wa.unit ^ wb.unit) >> 16) return Sign(wa.unit, wb.unit);
      ties.Note(wa.unit, wb.unit);
    }
  }
  UnitCursor ca(qa, a_end, table);
  UnitCursor cb(qb, b_end, table);
  for (;;) {
    const std::uint32_t ua = ca.Next();
    const std::uint32_t ub = cb.Next();
    if (ua == ub) {
      if (ua == 0) break;
      continue;
    }
    // Different level-1 weights, or one key out of units (0 sorts first): decided here.
    if ((ua ^ ub) >> 16) return Sign(ua, ub);
    ties.Note(ua, ub);
  }
  if (ties.diacritic_order) return ties.diacritic_order;
  if (ties.case_order) return ties.case_order;
  return CompareSpecial(pa, a_end, pb, b_end, table);
}

}  // namespace platform
