// The key comparison against the system's own CompareStringA (user default locale, flags 0 and
// NORM_IGNORECASE) on every pair of the reference data. On Windows this checks the table
// against the real thing; under Wine, against Wine's implementation.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/collation.h"

namespace {

std::string PairsFile() {
  const char* dir = std::getenv("COLLATION_DATA_DIR");
  return std::string(dir && *dir ? dir : COLLATION_DATA_DIR) + "/pairs.tsv";
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct Pair {
  DWORD flags;
  std::string a, b;
};

// Rows "flags a_hex b_hex result" after a header line (an empty key is an empty field).
std::vector<Pair> ReadPairs() {
  std::ifstream in(PairsFile(), std::ios::binary);
  std::vector<Pair> pairs;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    if (fields.size() < 3) continue;
    pairs.push_back(
        {static_cast<DWORD>(std::stoul(fields[0])), FromHex(fields[1]), FromHex(fields[2])});
  }
  return pairs;
}

int SystemCompare(const Pair& p) {
  const int r =
      ::CompareStringA(LOCALE_USER_DEFAULT, p.flags, p.a.data(), static_cast<int>(p.a.size()),
                       p.b.data(), static_cast<int>(p.b.size()));
  return r == 0 ? 99 : r - CSTR_EQUAL;
}

TEST(CollationWin32Test, AgreesWithCompareStringAOnEveryReferencePair) {
  // The reference data is the order of en-US with the ANSI code page 1252.
  if (::GetACP() != 1252 || PRIMARYLANGID(LANGIDFROMLCID(::GetUserDefaultLCID())) != LANG_ENGLISH) {
    GTEST_SKIP() << "the user default locale is not English with code page 1252 (code page "
                 << ::GetACP() << ", locale " << ::GetUserDefaultLCID() << ")";
  }
  const std::vector<Pair> pairs = ReadPairs();
  ASSERT_EQ(pairs.size(), 20000u) << "reference pairs not found at " << PairsFile();
  int checked[2] = {0, 0};
  int disagreements = 0;
  for (const Pair& p : pairs) {
    ASSERT_TRUE(p.flags == 0 || p.flags == NORM_IGNORECASE);
    const int system = SystemCompare(p);
    ASSERT_NE(system, 99) << "CompareStringA failed: " << ::GetLastError();
    const int ours = platform::CompareKeys(p.a, p.b, p.flags == 0);
    if (ours != system && ++disagreements <= 10) {
      ADD_FAILURE() << "flags " << p.flags << ": \"" << p.a << "\" vs \"" << p.b << "\": ours "
                    << ours << ", CompareStringA " << system;
    }
    ++checked[p.flags];
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(checked[0], 0);
  EXPECT_GT(checked[NORM_IGNORECASE], 0);
}

}  // namespace
