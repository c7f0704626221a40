// Runs the qdb-tool binary's list, get and check on containers made with the QDB builder and
// checks exit status, stdout and stderr, and that no run changes, creates or rewrites a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qdb/testing/qdb_builder.h"
#include "tests/support/damaged_indexes.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kPassword = "s3cr3t-pw";

// Runs qdb-tool without a terminal, its output caught in files of dir.
TProgramResult RunTool(const std::vector<std::string>& args, const TTestDir& dir) {
  static const std::string tool = BuiltProgram("qdb-tool");
  return RunProgram(tool, args, dir.Path(), dir.Path());
}

struct FileState {
  std::string bytes;
  std::int64_t mtime = 0;  // in the system's finest unit
};

FileState StateOf(const std::string& path) {
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  EXPECT_FALSE(error) << path;
  return {ReadFileBytes(path), static_cast<std::int64_t>(time.time_since_epoch().count())};
}

class StoreCommandsTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::vector<TBuildItem>& items,
                   const TBuildOptions& options = {}) {
    const std::string path = dir_.File(name);
    WriteQdb(path, items, options);
    // A fixed, old modification time: any rewrite would show as a change.
    SetFileTime(path, 1000000000);
    files_[name] = path;
    return path;
  }

  std::vector<TBuildItem> PlainItems() {
    return {{"alpha", "abc"},
            {"Beta", std::string("\0\n\xff\r\n", 5)},
            {"comp", std::string(3000, 'z') + "tail", false, true},
            {"empty", ""},
            {"k\x01y\\", "odd key"}};
  }

  TTestDir dir_;
  std::map<std::string, std::string> files_;
};

TEST_F(StoreCommandsTest, Invocations) {
  const std::string plain = Make("plain.qdb", PlainItems());
  TBuildOptions prot_options;
  prot_options.Password = kPassword;
  const std::string prot = Make("prot.qdb", {{"one", "protected bytes"}}, prot_options);
  TBuildOptions cs_options;
  cs_options.CaseSensitive = true;
  const std::string cs =
      Make("cs.qdb", {{"Clip", "upper"}, {"clip", "lower"}, CaseSensitiveItem()}, cs_options);
  TBuildOptions keep;
  keep.KeepOrder = true;
  const std::string ascending = Make("ascending.qdb", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, keep);
  const std::string duplicate = Make("dup.qdb", {{"b", "1"}, {"a", "2"}, {"a", "3"}}, keep);
  TBuildItem outside{"bad", "x"};
  outside.Length = 999;
  const std::string range = Make("range.qdb", {{"good", "fine"}, outside});
  TBuildItem damaged{"zip", std::string("\xff\xff\x01", 3)};
  damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
  const std::string broken = Make("broken.qdb", {{"good", "fine"}, damaged});
  TBuildOptions bad_magic;
  bad_magic.Magic = std::string("XDB\0", 4);
  const std::string corrupt = Make("corrupt.qdb", {{"a", "1"}}, bad_magic);
  TBuildOptions short_count;
  short_count.EntryCount = 2;  // of 4: "b" and "a" stand beyond it (the file holds "d" first)
  const std::string counted =
      Make("count.qdb", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, short_count);
  const std::string damage_note = "The file " + counted +
                                  " is corrupt. Disable automatic backups and restore. That is: "
                                  "first turn off Brevillon 3's automatic backups";
  const std::string further =
      "qdb-tool check finds 2 further whole entries beyond the entry count, which were not read "
      "here. qdb-tool salvage " +
      counted + " OUT copies every entry that can still be read";

  const std::string pw_file = dir_.File("pw");
  WriteFileBytes(pw_file, std::string(kPassword) + "\r\nsecond line\n");
  const std::string wrong_pw_file = dir_.File("wrong");
  WriteFileBytes(wrong_pw_file, "not it");
  // Private, as password files should be (others being able to read one gets a warning).
  for (const std::string& path : {pw_file, wrong_pw_file}) {
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  const std::string missing = dir_.File("missing.qdb");
  // A name without an extension is opened as it stands when that file exists (a backup copy
  // named "noext"); only a missing one gets ".QDB", and the message says so.
  const std::string no_extension = Make("noext", {{"kept", "as named"}});
  const std::string absent = dir_.File("absent");

  const std::string plain_table =
      "KEY       STORED  FLAGS       EXPANDED\n"
      "alpha          3  0x00000000         3\n"
      "Beta           5  0x00000000         5\n"
      "comp          13  0x00000002      3004\n"
      "empty          0  0x00000000         0\n"
      "k\\x01y\\\\       7  0x00000000         7\n";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::optional<std::string> out;  // exact stdout, when given
    std::string out_has;
    std::string err_has;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"list", {"list", plain}, 0, plain_table, "", ""},
      {"list after --", {"list", "--", plain}, 0, plain_table, "", ""},
      {"get binary", {"get", plain, "Beta"}, 0, std::string("\0\n\xff\r\n", 5), "", ""},
      {"get compressed", {"get", plain, "comp"}, 0, std::string(3000, 'z') + "tail", "", ""},
      {"get empty item", {"get", plain, "empty"}, 0, "", "", ""},
      {"get ignores case", {"get", plain, "ALPHA"}, 0, "abc", "", ""},
      {"get odd key", {"get", plain, "k\x01y\\"}, 0, "odd key", "", ""},
      {"get missing key", {"get", plain, "nope\x02"}, 1, "", "", "The key 'nope\\x02' does not exist"},
      {"check sound", {"check", plain}, 0,
       plain + ": ok, 5 items, 0 system items, keys ignoring case\n", "", ""},
      {"check case-sensitive", {"check", cs}, 0,
       cs + ": ok, 2 items, 1 system items, keys case-sensitive\n", "", ""},
      {"get exact case", {"get", cs, "clip"}, 0, "lower", "", ""},
      {"get other case", {"get", cs, "CLIP"}, 1, "", "", "The key 'CLIP' does not exist"},
      {"list protected", {"list", "--password-file", pw_file, prot}, 0, std::nullopt, "one", ""},
      {"get protected", {"get", "--password-file=" + pw_file, prot, "one"}, 0, "protected bytes", "", ""},
      {"wrong password", {"check", "--password-file", wrong_pw_file, prot}, 1, "", "",
       "The password you have provided is invalid"},
      {"no terminal", {"list", prot}, 1, "", "", "give it with --password-file PATH"},
      {"password file missing", {"list", "--password-file", dir_.File("none"), prot}, 1, "", "",
       "cannot read the password file"},
      {"missing file", {"list", missing}, 1, "", "", "Could not find the file " + missing},
      {"name without an extension", {"get", no_extension, "kept"}, 0, "as named", "", ""},
      {"missing .QDB", {"check", absent}, 1, "", "",
       "Could not find the file " + absent + ".QDB: there is no file " + absent +
       ", and qdb-tool added .QDB to that name, which has no extension, as version 3 does; "
       "there is no such file either. Check the name and the folder, then try again."},
      {"a folder", {"check", dir_.Path()}, 1, "", "",
       "Could not find the file " + dir_.Path() + ": it is a folder; name a QDB file in it."},
      {"get an item that does not expand", {"get", broken, "zip"}, 1, "", "",
       "qdb-tool get: The file " + broken + " is corrupt. Disable automatic backups and "
       "restore."},
      {"get an item that does not expand, what salvage does", {"get", broken, "zip"}, 1, "", "",
       "What is wrong: the item asked for cannot be read (its stored bytes are damaged). "
       "qdb-tool salvage " + broken + " OUT copies every entry"},
      {"corrupt", {"check", corrupt}, 1, "", "",
       "The file " + corrupt + " is corrupt. Disable automatic backups and restore. That is: "
       "first turn off Brevillon 3's automatic backups"},
      {"corrupt, salvage", {"salvage", corrupt, dir_.File("never.qdb")}, 1, "", "",
       "Nothing can be recovered from it, not even with qdb-tool salvage: its index, which "
       "holds the keys, is missing"},
      {"list damaged", {"list", counted}, 3,
       "KEY  STORED  FLAGS       EXPANDED\nc         1  0x00000000         1\n"
       "d         1  0x00000000         1\n", "", "qdb-tool list: " + damage_note},
      {"list damaged, further entries", {"list", counted}, 3, std::nullopt, "", further},
      {"get damaged", {"get", counted, "c"}, 3, "3", "", "qdb-tool get: " + damage_note},
      {"get beyond the count", {"get", counted, "a"}, 3, "", "",
       "qdb-tool get: The key 'a' does not exist among the entries read; it may be one of "
       "those the damage hides. " + damage_note},
      {"get beyond the count, further entries", {"get", counted, "a"}, 3, "", "", further},
      {"check damaged", {"check", counted}, 1, std::nullopt, damage_note, ""},
      {"check damaged, salvage", {"check", counted}, 1, std::nullopt,
       "qdb-tool salvage " + counted + " OUT copies every entry that can still be read into a "
       "new file OUT, the 2 entries beyond the damaged entry count included.", ""},
      {"out of order", {"check", ascending}, 1, std::nullopt,
       "do not stand in the file in the order of case-insensitive key comparison", ""},
      {"duplicate keys", {"check", duplicate}, 1, std::nullopt,
       "main key 'a' is held by more than one entry", ""},
      {"range outside", {"check", range}, 1, std::nullopt,
       "main item 'bad': stored range at offset 4, length 999 lies outside the data section (5 bytes)", ""},
      {"not expandable", {"check", broken}, 1, std::nullopt,
       "main item 'zip': its compressed bytes do not expand", ""},
      {"list unreadable", {"list", broken}, 1, std::nullopt, "?\n", "item 'zip'"},
      {"no operand", {"list"}, 2, "", "", "usage: qdb-tool list"},
      {"one operand short", {"get", plain}, 2, "", "", "usage: qdb-tool get"},
      {"too many", {"check", plain, plain}, 2, "", "", "too many operands"},
      {"unknown option", {"list", "--bogus", plain}, 2, "", "", "unknown option '--bogus'"},
      {"option without value", {"list", plain, "--password-file"}, 2, "", "", "needs a file name"},
      {"option given twice", {"get", "--password-file", pw_file, "--password-file", wrong_pw_file, prot, "one"}, 2,
       "", "", "qdb-tool get: --password-file may be given only once"},
  };
  // clang-format on

  std::map<std::string, FileState> before;
  for (const auto& [name, path] : files_) before[name] = StateOf(path);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TProgramResult r = RunTool(c.args, dir_);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out) {
      // get writes the item's bytes; the other commands write text lines.
      EXPECT_EQ(c.args[0] == "get" ? r.raw_out : r.out, *c.out);
    }
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
  }

  // Opened read-only: not one byte, not the modification time, and nothing created.
  for (const auto& [name, path] : files_) {
    SCOPED_TRACE(name);
    const FileState after = StateOf(path);
    EXPECT_EQ(after.bytes, before[name].bytes);
    EXPECT_EQ(after.mtime, before[name].mtime);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(no_extension + ".QDB"));
  EXPECT_FALSE(std::filesystem::exists(absent + ".QDB"));
  // The file opened, so salvage can help: get never says that nothing can be recovered.
  const TProgramResult bad_item = RunTool({"get", broken, "zip"}, dir_);
  EXPECT_EQ(bad_item.err.find("not even with qdb-tool salvage"), std::string::npos) << bad_item.err;
}

// The table of damaged indexes beside the harmless tails: check names each damage with exit 1
// (and how many whole entries follow when the count is too small), after the corrupt-file
// sentence, says "ok" for the tails; list says the file is damaged, with exit 3.
TEST_F(StoreCommandsTest, CheckNamesEveryDamagedIndex) {
  for (const TIndexCase& c : DamagedIndexCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = Make("index.qdb", c.Items, c.Options);
    const TProgramResult r = RunTool({"check", path}, dir_);
    if (c.Damaged) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.out.find("damaged index: "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.Words), std::string::npos) << r.out;
      // The report starts with the corrupt-file sentence and ends with what salvage recovers.
      EXPECT_EQ(r.out.rfind("The file " + path +
                                " is corrupt. Disable automatic backups and "
                                "restore. That is: ",
                            0),
                0u)
          << r.out;
      EXPECT_NE(r.out.find("qdb-tool salvage " + path + " OUT copies"), std::string::npos);
      // list shows what it read and says the file is damaged.
      const TProgramResult listed = RunTool({"list", path}, dir_);
      EXPECT_EQ(listed.status, 3) << listed.err;
      EXPECT_NE(listed.err.find("qdb-tool list: The file " + path + " is corrupt."),
                std::string::npos)
          << listed.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find(": ok, 6 items"), std::string::npos) << r.out;
    }
  }
}

// salvage on the table of damaged files: the copy passes check with every readable item, the
// entries left out are named, and neither the damaged file nor an existing target changes. A
// protected file is salvaged with its password into a copy protected the same way.
TEST_F(StoreCommandsTest, SalvageWritesACopyThatPassesCheck) {
  int number = 0;
  for (const TIndexCase& c : SalvageCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = Make("damaged.qdb", c.Items, c.Options);
    const FileState before = StateOf(path);
    const std::string copy = dir_.File("copy" + std::to_string(++number) + ".qdb");
    TProgramResult r = RunTool({"salvage", path, copy}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t kept = SalvagedItems(c).size();
    EXPECT_NE(r.out.find(copy + ": written, " + std::to_string(kept) + " items"), std::string::npos)
        << r.out;
    for (const std::string& key : c.LeftOut) {
      EXPECT_NE(r.out.find("left out main item '" + key + "'"), std::string::npos) << r.out;
    }
    r = RunTool({"check", copy}, dir_);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(": ok, " + std::to_string(kept) + " items"), std::string::npos) << r.out;

    const FileState copied = StateOf(copy);
    r = RunTool({"salvage", path, copy}, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(StateOf(copy).bytes, copied.bytes);
    const FileState after = StateOf(path);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.mtime, before.mtime);
  }

  TBuildOptions options;
  options.Password = kPassword;
  options.EntryCount = 1;
  const std::string prot = Make("prot.qdb", {{"one", "first"}, {"two", "second"}}, options);
  const std::string pw_file = dir_.File("pw");
  WriteFileBytes(pw_file, std::string(kPassword) + "\n");
  std::filesystem::permissions(
      pw_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string copy = dir_.File("prot-copy.qdb");
  TProgramResult r = RunTool({"salvage", "--password-file", pw_file, prot, copy}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("written, 2 items (1 from beyond the damaged entry count)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ParseQdb(ReadFileBytes(copy), kPassword).Protected);
  EXPECT_EQ(RunTool({"check", copy}, dir_).status, 1);  // no password given: refused
  r = RunTool({"get", "--password-file", pw_file, copy, "one"}, dir_);
  EXPECT_EQ(r.raw_out, "first");
}

}  // namespace
