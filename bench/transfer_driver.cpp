// Driver of bench/leakcheck.sh: makes a version-3 folder of N clips and an empty version-4
// database, then runs the whole migration on them the way the program does (four stores
// opened, the transfer run, the stores closed, so every file is rewritten) and checks the
// row counts. Exits 0 when every clip arrived; a sanitizer or Valgrind report comes on stderr.
//   transfer_driver <work folder> [clips]      (default 20,000 clips)
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/transfer_run.h"
#include "qdb/qdb.h"
#include "tests/support/lzrw_compress.h"
#include "tests/support/qdb_builder.h"
#include "tests/support/sample_v4.h"

namespace {

class TConsoleView : public ITransferView {
 public:
  int CategoryIndex() const override { return 0; }
  std::string CategoryText() const override { return CategoryEntry("Imported", "1"); }
  void SetStatusText(const std::string&) override {}
  void SetStartEnabled(bool) override {}
  void ShowMessage(const std::string& text) override { std::printf("%s\n", text.c_str()); }
  void ProcessMessages() override {}
};

std::string Field(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Every clip has details and a payload (every fourth one stored compressed, every tenth one
// empty); every third has a hotkey and every second a note.
void MakeVersion3(const std::string& folder, int clips) {
  std::vector<TBuildItem> details, hotkeys, notes, items;
  for (int i = 0; i < clips; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%08d-clip", i);
    const std::string n = std::to_string(i);
    details.push_back({key, Field("", 50) + Field("Clip " + n, 200) + Field(n, 10) +
                                Field("2004-02-29 12:00:00", 22) + Field("Editor - " + n, 200) +
                                Field("TEXT", 6) + Field("http://example.com/" + n, 200)});
    if (i % 3 == 0) hotkeys.push_back({key, Field("Ctrl+Alt+" + n, 50) + "01"});
    if (i % 2 == 0) notes.push_back({key, "first line\nsecond line " + n + "\r\n"});
    const std::string payload = i % 10 == 0
                                    ? std::string()
                                    : TextLikeData(200 + static_cast<std::size_t>(i % 97) * 40,
                                                   static_cast<std::uint32_t>(i));
    items.push_back({key, payload, false, i % 4 == 1});
  }
  WriteQdb(folder + "/brevillon.qdb", details);
  WriteQdb(folder + "/hotkeys.qdb", hotkeys);
  WriteQdb(folder + "/notes.qdb", notes);
  WriteQdb(folder + "/clipdata.qdb", items);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: transfer_driver <work folder> [clips]\n");
    return 2;
  }
  const std::string work = argv[1];
  const int clips = argc > 2 ? std::stoi(argv[2]) : 20000;
  try {
    const std::string v3 = work + "/v3", v4 = work + "/v4";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(v3);
    std::filesystem::create_directories(v4);
    MakeVersion3(v3, clips);
    CreateSampleV4(v4 + "/brevillon.db3", {"Imported"});

    std::int64_t written = 0;
    {
      TQDB details, hotkeys, notes, items;
      details.SetFileName(v3 + "/brevillon.qdb");
      items.SetFileName(v3 + "/clipdata.qdb");
      hotkeys.SetFileName(v3 + "/hotkeys.qdb");
      notes.SetFileName(v3 + "/notes.qdb");
      TStoreClipSource<TQDB> d(details), h(hotkeys), n(notes), i(items);
      TConsoleView view;
      written = RunTransfer(view, d, h, n, i, v4);
      for (TQDB* store : {&details, &items, &hotkeys, &notes}) store->SetFileName("");
    }
    const std::string db = v4 + "/brevillon.db3";
    const std::int64_t rows = QuerySampleInt(db, "SELECT COUNT(*) FROM CLIPDATA");
    const std::int64_t blobs = QuerySampleInt(db, "SELECT COUNT(*) FROM Blobs WHERE CLIPID > 0");
    std::printf("clips written %lld, CLIPDATA rows %lld, linked Blobs rows %lld\n",
                static_cast<long long>(written), static_cast<long long>(rows),
                static_cast<long long>(blobs));
    if (written != clips || rows != clips || blobs != clips) {
      std::fprintf(stderr, "the migration lost clips\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
