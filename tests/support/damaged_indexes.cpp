#include "tests/support/damaged_indexes.h"

namespace {

std::vector<TBuildItem> SixItems() {
  std::vector<TBuildItem> items;
  for (int i = 1; i <= 6; ++i) {
    const std::string key = "k0" + std::to_string(i);
    items.push_back({key, "data of " + key});
  }
  return items;
}

TIndexCase Case(std::string name, bool damaged, std::string words) {
  TIndexCase c;
  c.Name = std::move(name);
  c.Items = SixItems();
  c.Damaged = damaged;
  c.Words = std::move(words);
  return c;
}

}  // namespace

std::vector<TIndexCase> DamagedIndexCases() {
  std::vector<TIndexCase> cases;

  // The main entries stand in descending key order: those beyond the count are the first keys.
  cases.push_back(Case("count one less", true, "the entry count says 5 but 1 more whole entry"));
  cases.back().Options.EntryCount = 5;
  cases.back().Recovered = {"k01"};

  // 6 with its bit 2 cleared: the file says 2 entries and holds 6.
  cases.push_back(Case("count with a bit flipped", true, "the entry count says 2 but 4 more"));
  cases.back().Options.EntryCount = 6 ^ 4;
  cases.back().Recovered = {"k01", "k02", "k03", "k04"};

  cases.push_back(Case("negative count", true, "negative (-6) although 6 entries follow"));
  cases.back().Options.EntryCount = -6;
  cases.back().Recovered = {"k01", "k02", "k03", "k04", "k05", "k06"};

  // Written first (it sorts last): the reader cuts it at 255 bytes and misreads what follows.
  cases.push_back(Case("300-byte key", true, "key longer than 255 bytes"));
  cases.back().Items.push_back({std::string(300, 'L'), "long"});
  cases.back().LeftOut = {std::string(255, 'L')};

  cases.push_back(Case("entry past the data section", true, "outside the data section"));
  cases.back().Items[2].Length = 100000;
  cases.back().Unreadable = {"k03"};
  cases.back().LeftOut = {"k03"};

  cases.push_back(Case("one zero byte after the entries", false, ""));
  cases.back().Options.IndexTail = std::string(1, '\0');

  cases.push_back(Case("a few stray bytes after the entries", false, ""));
  cases.back().Options.IndexTail = "\x07\x07\x07";

  return cases;
}

std::vector<TIndexCase> RecoveryCases() {
  std::vector<TIndexCase> cases = DamagedIndexCases();
  cases.push_back(Case("an item that does not expand", false, ""));
  cases.back().Items[3].Bytes = std::string("\xff\xff\x01", 3);
  cases.back().Items[3].ExtraFlags = 2;  // marked compressed, but not a block sequence
  cases.back().Unreadable = {"k04"};
  cases.back().LeftOut = {"k04"};
  return cases;
}

std::vector<TIndexCase> SalvageCases() {
  std::vector<TIndexCase> cases = RecoveryCases();
  const auto six_with = [](std::map<std::string, std::string> changed) {
    std::map<std::string, std::string> items;
    for (const TBuildItem& item : SixItems()) items[item.Key] = item.Bytes;
    for (auto& [key, bytes] : changed) items[key] = std::move(bytes);
    return items;
  };

  // Listed last, the second k03 stands first in navigation order: the one Find serves.
  cases.push_back(Case("a key held by two entries", false, ""));
  cases.back().Items.push_back({"k03", "second k03"});
  cases.back().LeftOut = {"k03"};
  cases.back().Copy = six_with({{"k03", "second k03"}});

  // The second k01 stands beyond the count: recovered, it comes first and is served.
  cases.push_back(Case("a key held within and beyond the count", true, "the entry count says 6"));
  cases.back().Items.push_back({"k01", "second k01"});
  cases.back().Options.EntryCount = 6;
  cases.back().Recovered = {"k01"};
  cases.back().LeftOut = {"k01"};
  cases.back().Copy = six_with({{"k01", "second k01"}});

  // The served entry cannot be read: the other one under its key is kept.
  cases.push_back(
      Case("a key whose served entry is past the data section", true, "outside the data section"));
  cases.back().Items.push_back({"k05", "second k05"});
  cases.back().Items.back().Length = 100000;
  cases.back().LeftOut = {"k05"};
  cases.back().Copy = six_with({});
  return cases;
}

std::map<std::string, std::string> SalvagedItems(const TIndexCase& c) {
  if (!c.Copy.empty()) return c.Copy;
  std::map<std::string, std::string> items;
  for (const TBuildItem& item : c.Items) items[item.Key.substr(0, 255)] = item.Bytes;
  for (const std::string& key : c.LeftOut) items.erase(key);
  return items;
}
