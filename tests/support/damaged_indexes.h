// The index sections that a store must recognise as damaged, beside the index tails that are
// no damage, as one table shared by the store's tests and qdb-tool's: each case is a small
// container of six items ("k01" .. "k06", "data of kNN") with one thing changed.
#pragma once

#include <string>
#include <vector>

#include "app/sample/qdb_builder.h"

struct TIndexCase {
  std::string Name;
  std::vector<TBuildItem> Items;
  TBuildOptions Options;
  bool Damaged = false;
  // Words the damage reason (and qdb-tool check's report) must contain; "" for no damage.
  std::string Words;
};

std::vector<TIndexCase> DamagedIndexCases();
