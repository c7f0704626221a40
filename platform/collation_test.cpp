/*
 * Checks platform::CompareKeys against reference data read from tab-separated files, against
 * hand-picked named cases, and against the rules of a total order on random keys. The pairs file
 * gives an expected result for each pair of hex-encoded keys. The sort-key file gives each key a
 * rank under each flag. A flag of 0 in the data means a case-sensitive comparison, that is,
 * CompareKeys with true as its third argument.
 */
#include "platform/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The reference data folder; COLLATION_DATA_DIR in the environment overrides the built-in path
// (useful when the source tree is checked out elsewhere).
std::string DataFile(const char* name) {
  const char* dir = std::getenv("COLLATION_DATA_DIR");
  // A variable that is set but empty counts as unset, so the built-in folder is used.
  return std::string(dir && *dir ? dir : COLLATION_DATA_DIR) + "/" + name;
}

// Each two hex digits become one byte, so "41ff" gives the bytes 0x41 and 0xff. A lone trailing
// digit is dropped by the loop condition, and an empty field gives an empty key.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes two lowercase digits per byte, high half first, so the byte 0xad prints as "ad". An empty
// key prints as "(empty)" so that failure messages still show it.
std::string ToHex(std::string_view s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out.empty() ? "(empty)" : out;
}

// Rows of a tab-separated file with a header line, as named columns.
using Row = std::vector<std::string>;

// The first line fills the header and every later line becomes a row. A file that cannot be opened
// yields no rows and leaves the header untouched, which the tests catch through their row-count
// checks.
std::vector<Row> ReadTsv(const std::string& path, std::vector<std::string>* header) {
  std::ifstream in(path);
  std::vector<Row> rows;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    Row fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    // Splitting with getline drops a final empty field, so "0\t61\t" would give only two fields
    // without this line. It keeps an empty last key as a field of its own.
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    if (first) {
      *header = fields;
      first = false;
    } else {
      rows.push_back(fields);
    }
  }
  return rows;
}

// A missing column adds a non-fatal failure naming it, and the function then returns the header's
// size.
std::size_t Column(const std::vector<std::string>& header, const std::string& name) {
  const auto it = std::find(header.begin(), header.end(), name);
  EXPECT_NE(it, header.end()) << "column " << name;
  return static_cast<std::size_t>(it - header.begin());
}

// Gives -1, 0 or 1, so Sign(-7) = 0 - 1 = -1.
int Sign(int x) { return (x > 0) - (x < 0); }

TEST(CollationTest, AgreesWithEveryReferencePair) {
  std::vector<std::string> header;
  const std::vector<Row> rows = ReadTsv(DataFile("pairs.tsv"), &header);
  // An exact count also catches a missing file, because ReadTsv then returns no rows.
  ASSERT_EQ(rows.size(), 20000u) << "reference pairs not found at " << DataFile("pairs.tsv");
  const std::size_t flags = Column(header, "flags"), a_hex = Column(header, "a_hex"),
                    b_hex = Column(header, "b_hex"), result = Column(header, "result");
  int checked[2] = {0, 0};
  int disagreements[2] = {0, 0};
  std::string examples;
  for (const Row& row : rows) {
    const int flag = std::stoi(row[flags]);
    // The flag is used as an index into checked and disagreements, so it must be 0 or 1 before
    // that.
    ASSERT_TRUE(flag == 0 || flag == 1);
    const std::string a = FromHex(row[a_hex]), b = FromHex(row[b_hex]);
    const int expected = std::stoi(row[result]);
    const int got = platform::CompareKeys(a, b, flag == 0);
    ++checked[flag];
    if (got != expected) {
      // Every disagreement is counted, but only the first five of each flag are kept as examples,
      // which keeps the message short.
      if (++disagreements[flag] <= 5) {
        examples += "  flags " + row[flags] + ": " + ToHex(a) + " vs " + ToHex(b) + " expected " +
                    row[result] + " got " + std::to_string(got) + "\n";
      }
    }
  }
  // The reference data splits evenly, with 10000 pairs under each flag.
  EXPECT_EQ(checked[0], 10000);
  EXPECT_EQ(checked[1], 10000);
  EXPECT_EQ(disagreements[0] + disagreements[1], 0)
      << disagreements[0] << " disagreements with flags 0, " << disagreements[1]
      << " with NORM_IGNORECASE, e.g.\n"
      << examples;
}

// Every pair of rows of the sort-key file orders as their ranks do, for both flags.
TEST(CollationTest, OrdersSortKeyRowsByRank) {
  std::vector<std::string> header;
  const std::vector<Row> rows = ReadTsv(DataFile("sortkeys.tsv"), &header);
  ASSERT_EQ(rows.size(), 639u) << "reference sort keys not found at " << DataFile("sortkeys.tsv");
  const std::size_t hex = Column(header, "hex");
  const std::size_t rank_columns[2] = {Column(header, "rank_flags0"),
                                       Column(header, "rank_ignorecase")};
  std::vector<std::string> keys;
  // Each key is decoded once and reused by the 639 × 639 comparisons made under each flag.
  for (const Row& row : rows) keys.push_back(FromHex(row[hex]));
  for (int flag = 0; flag < 2; ++flag) {
    int disagreements = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int rank_i = std::stoi(rows[i][rank_columns[flag]]);
      for (std::size_t j = 0; j < rows.size(); ++j) {
        // Equal ranks must compare equal, so ranks 3 and 3 expect 0, while ranks 2 and 5 expect
        // Sign(-3) = -1.
        const int expected = Sign(rank_i - std::stoi(rows[j][rank_columns[flag]]));
        const int got = platform::CompareKeys(keys[i], keys[j], flag == 0);
        // The && means a row is counted only when it disagrees. Every disagreement is counted, but
        // only the first five are reported.
        if (got != expected && ++disagreements <= 5) {
          ADD_FAILURE() << "flags " << flag << ": " << ToHex(keys[i]) << " vs " << ToHex(keys[j])
                        << " expected " << expected << " got " << got;
        }
      }
    }
    EXPECT_EQ(disagreements, 0) << "flags " << flag;
  }
}

struct NamedCase {
  const char* name;
  std::string a;
  std::string b;
  // Each expected field is -1, 0 or 1, the value CompareKeys must return for a against b.
  int with_case;    // expected result with regard to case
  int ignore_case;  // expected result ignoring case
};

TEST(CollationTest, NamedCases) {
  const NamedCase cases[] = {
      {"hyphen only at level 4", "coop", "co-op", -1, -1},
      {"case before level 4", "co-op", "Coop", -1, 1},
      {"case before level 4 (2)", "a-b", "Ab", -1, 1},
      {"sharp s expands", "\xDF", "ss", 0, 0},
      {"sharp s against upper case", "\xDF", "SS", -1, 0},
      {"ligature passes case on", "\xC6", "AE", 0, 0},
      {"ligature case against mixed", "\xC6", "Ae", 1, 0},
      {"soft hyphen ignored",
       "a\xAD"
       "b",
       "ab", 0, 0},
      {"soft hyphen alone is empty", "\xAD", "", 0, 0},
      {"digits compare by character", "Clip10", "Clip9", -1, -1},
      {"trailing hyphen", "ab", "ab-", -1, -1},
      {"trailing hyphen before apostrophe inside", "ab-", "a'b", -1, -1},
      {"apostrophe before hyphen", "a'b", "a-b", -1, -1},
      {"more entries greater", "a-b", "a--b", -1, -1},
      {"earlier entry greater", "a--b", "-ab", -1, -1},
      {"empty key smallest", "", "\x01", -1, -1},
      {"empty key before space", "", " ", -1, -1},
      {"empty equals empty", "", "", 0, 0},
      {"level 1 before length", "a-", "a ", -1, -1},
      {"diacritics left to right", "cot\xE9", "c\xF4te", -1, -1},
      {"superscript keeps its weight", "1", "\xB9", -1, -1},
      {"circumflex equals modifier", "^", "\x88", 0, 0},
      {"trade mark after t", "TM", "\x99", -1, -1},
      {"trade mark before u", "\x99", "u", -1, -1},
      {"curly quote is not apostrophe", "'", "\x92", -1, -1},
      {"dashes differ",
       "a\x96"
       "b",
       "a\x97"
       "b",
       -1, -1},
  };
  for (const NamedCase& c : cases) {
    EXPECT_EQ(platform::CompareKeys(c.a, c.b, true), c.with_case) << c.name;
    EXPECT_EQ(platform::CompareKeys(c.a, c.b, false), c.ignore_case) << c.name;
    // Swapping the operands must negate the result, so a case expecting -1 must give 1 when
    // swapped.
    EXPECT_EQ(platform::CompareKeys(c.b, c.a, true), -c.with_case) << c.name << " (swapped)";
    EXPECT_EQ(platform::CompareKeys(c.b, c.a, false), -c.ignore_case) << c.name << " (swapped)";
  }
}

// Random keys over every byte value, zero included: each key equals itself, swapping the
// operands negates the result, and sorting gives an order every pair agrees with.
TEST(CollationTest, IsATotalOrderOnRandomKeys) {
  // A fixed seed makes the keys the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240613);
  // Keys come from a short fixed alphabet so that they share characters and differ in few places,
  // which reaches ties and close orderings far more often than uniform bytes would.
  const std::string alphabet =
      "aAbB-'\x96\xAD\xDF\xE6\xC6sS\x01 1\xB9"
      "eE\xE9";
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    std::string key;
    // Lengths run from 0 to 6, so empty keys occur.
    const int length = static_cast<int>(random() % 7);
    for (int j = 0; j < length; ++j) {
      // Every fourth key is built from uniform bytes from 0 to 255, so zero bytes inside a
      // std::string key are exercised too.
      key.push_back(i % 4 == 0 ? static_cast<char>(random() % 256)
                               : alphabet[random() % alphabet.size()]);
    }
    keys.push_back(key);
  }
  for (bool case_sensitive : {true, false}) {
    std::vector<std::string> sorted = keys;
    // std::sort needs a strict weak ordering, and the checks that follow test for one.
    std::sort(sorted.begin(), sorted.end(), [&](const std::string& x, const std::string& y) {
      return platform::CompareKeys(x, y, case_sensitive) < 0;
    });
    int faults = 0;
    // Checking stops once five faults are found, and the break ends the inner loop at the first
    // bad pair for each key.
    for (std::size_t i = 0; i < sorted.size() && faults < 5; ++i) {
      if (platform::CompareKeys(sorted[i], sorted[i], case_sensitive) != 0) {
        ++faults;
        ADD_FAILURE() << ToHex(sorted[i]) << " differs from itself";
      }
      for (std::size_t j = i + 1; j < sorted.size(); ++j) {
        const int forward = platform::CompareKeys(sorted[i], sorted[j], case_sensitive);
        const int backward = platform::CompareKeys(sorted[j], sorted[i], case_sensitive);
        // After sorting, no earlier key may compare greater than a later one, and comparing them
        // the other way must give the negated result.
        if (forward > 0 || backward != -forward) {
          ++faults;
          ADD_FAILURE() << "case_sensitive " << case_sensitive << ": " << ToHex(sorted[i]) << " vs "
                        << ToHex(sorted[j]) << " gives " << forward << " and " << backward;
          break;
        }
      }
    }
  }
}

}  // namespace
