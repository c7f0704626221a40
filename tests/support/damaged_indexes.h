// The index sections that a store must recognise as damaged, beside the index tails that are
// no damage, as one table shared by the store's tests and qdb-tool's: each case is a small
// container of six items ("k01" .. "k06", "data of kNN") with one thing changed.
// RecoveryCases adds an item whose compressed bytes do not expand (no damage to the index),
// and each case says what a store opened for recovery serves and what a salvage leaves out.
// SalvageCases adds keys held by two entries: of those the store serves the one listed last
// (it stands later in the file, and first in navigation order), and the salvaged copy holds
// Copy.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qdb/testing/qdb_builder.h"

struct TIndexCase {
  std::string Name;
  std::vector<TBuildItem> Items;
  TBuildOptions Options;
  bool Damaged = false;
  // Words the damage reason (and qdb-tool check's report) must contain; "" for no damage.
  std::string Words;
  // Opened for recovery: the main keys read from beyond the entry count, and the keys whose
  // items cannot be read. A salvage leaves out LeftOut and keeps every other item of Items.
  std::vector<std::string> Recovered;
  std::vector<std::string> Unreadable;
  std::vector<std::string> LeftOut;
  // The items of a salvaged copy by key, when they are not every item less LeftOut (a key held
  // by two entries is left out once and kept once).
  std::map<std::string, std::string> Copy;
};

std::vector<TIndexCase> DamagedIndexCases();
std::vector<TIndexCase> RecoveryCases();
std::vector<TIndexCase> SalvageCases();

// The items a salvage of the case's file writes, by key.
std::map<std::string, std::string> SalvagedItems(const TIndexCase& c);
