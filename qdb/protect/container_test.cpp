/*
 * Tests UnpackFile and PackFile against containers built byte by byte with the builder helpers.
 * Round trips must give back the original bytes and leave the plain sections in the work files.
 * Packed protected sections must restart the keystream every 524,288 bytes, whatever buffer size
 * the allocator grants. The password check value, password prompting, corrupt-file messages and
 * open-failure messages are each checked against exact text or bytes. Further cases cover a
 * read-only file, saving under a "1." name when the file changed on disk (also within one
 * two-second DOS step), and the extra byte for a data section as long as the password tag.
 */
#include "qdb/protect/container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/protect/cipher.h"
#include "qdb/protect/digest.h"
#include "qdb/qdb_format.h"
#include "qdb/support/work_buffers.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/container_fixture.h"
#include "tests/support/temp_dir.h"
#include "text/format_message.h"

namespace {

// One round-trip case: the password the container is built with (empty gives an unprotected one),
// the size of an optional item besides the fixed "sys" item, and how many extra bytes follow the
// entries in the index section.
struct RoundTripCase {
  const char* name;
  std::string password;
  std::size_t data_size;   // one item of this many bytes (none when 0)
  std::size_t index_tail;  // bytes after the entries, inside the index section
};

TEST_F(ContainerTest, UnpackThenPackIsByteIdentical) {
  // The sizes lie around the chunk bounds of 1024 and 524,288 bytes, so clamping up, exactly one
  // chunk, a second chunk and several chunks are all met; the 600,000-byte tail makes the index
  // section span more than one chunk too.
  const RoundTripCase cases[] = {
      {"small plain", "", 3, 0},
      {"small protected", "secret", 3, 0},
      {"empty sections protected", "pw", 0, 0},
      {"one chunk exactly", "pw", 524288, 0},
      {"two chunks, one byte in the second", "pw", 524289, 0},
      {"several chunks and a long index", "pw", 1300000, 600000},
      {"long plain", "", 1300000, 600000},
      {"below the minimum chunk", "pw", 1023, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TBuildItem> items;
    if (c.data_size > 0) items.push_back({"K1", Pattern(c.data_size, 1)});
    items.push_back({"sys", "x", true});
    TBuildOptions options;
    options.Password = c.password;
    options.IndexTail = Pattern(c.index_tail, 2);
    const std::string original = BuildQdb(items, options);
    // Byte identity means packing reproduces the original's ciphertext exactly, so the chunk split
    // and keystream restarts used when packing must match the ones in the built container.
    EXPECT_EQ(RoundTrip(original, c.password), original);
    // The work files hold the plain sections, whatever the transfer chunks were.
    const TParsedQdb plain = ParseQdb(original, c.password);
    // The work files are compared with the sections the parser deciphers, so unpacking must have
    // deciphered every chunk.
    EXPECT_EQ(work_data_, plain.Data);
    EXPECT_EQ(work_index_, plain.Index);
  }
}

TEST_F(ContainerTest, EmptyFileAndTheByteExampleSurviveUnchanged) {
  // The smallest container survives a round trip and gives an empty data work file and an index
  // work file of five zero bytes.
  const std::string empty(reinterpret_cast<const char*>(qdb_format::kEmptyFile.data()),
                          qdb_format::kEmptyFile.size());
  EXPECT_EQ(RoundTrip(empty, ""), empty);
  EXPECT_EQ(work_data_, "");
  EXPECT_EQ(work_index_, std::string(5, '\0'));
  // An unprotected container holding one item "abc": the data work file holds exactly the stored
  // bytes.
  const std::string example = BuildQdb({{"K1", "abc"}});
  EXPECT_EQ(RoundTrip(example, ""), example);
  EXPECT_EQ(work_data_, "abc");
}

TEST_F(ContainerTest, WorkFilesLiveInTheTemporaryFolderUnderDerivedNames) {
  state_.FileName = dir_.File("c.qdb");
  WriteQdb(state_.FileName, {{"K1", "abc"}});
  UnpackFile(state_);
  const std::string data_name = platform::ExtractFileName(state_.DataWorkFile);
  EXPECT_EQ(platform::ExtractFilePath(state_.DataWorkFile), platform::TempFolder());
  EXPECT_EQ(data_name.substr(0, 3), "QDB");
  // The index work file name swaps only the first three characters of the data work file name, so
  // a data name QDBabc gives QIXabc in the same folder.
  EXPECT_EQ(state_.IndexWorkFile, platform::TempFolder() + "QIX" + data_name.substr(3));
  // The age recorded at unpack is what PackFile later compares to find a change on disk.
  EXPECT_EQ(state_.FileAge, platform::FileAge(state_.FileName));
}

TEST_F(ContainerTest, PackedSectionsRestartTheKeystreamEvery524288Bytes) {
  const std::string plain = Pattern(524289, 3);
  const std::string data_file = dir_.File("data"), index_file = dir_.File("index");
  WriteFileBytes(data_file, plain);
  WriteFileBytes(index_file, std::string(4, '\0'));
  state_.FileName = dir_.File("p.qdb");
  state_.Password = "secret";
  state_.DataWorkFile = data_file;
  state_.IndexWorkFile = index_file;
  PackFile(state_);
  const std::string packed = ReadFileBytes(state_.FileName);
  // The layout adds up as 4 bytes of magic, 4 of password tag, 20 of check value and 4 of data
  // length, then the data, then 4 of index tag and 4 of index length, then the 4-byte index.
  ASSERT_EQ(packed.size(), 32u + 524289 + 8 + 4);
  EXPECT_EQ(packed.substr(0, 8), std::string("QDB\0QPW\0", 8));
  EXPECT_EQ(qdb_format::GetInt32(packed.data() + 28), 524289);

  // The key is the digest of the password; enciphering the whole first chunk in one call starts
  // from a fresh keystream, as PackFile must for each chunk.
  const TDigest key = StringDigest("secret");
  std::string first_chunk = plain.substr(0, 524288);
  CipherBlock(first_chunk.data(), 524288, key);
  EXPECT_TRUE(packed.compare(32, 524288, first_chunk) == 0);
  // The last byte is masked by the first output of a fresh keystream.
  char last = plain.back();
  CipherBlock(&last, 1, key);
  // Offset 32 + 524,288 is the first byte of the second chunk, which holds only the section's last
  // byte.
  EXPECT_EQ(packed[32 + 524288], last);
  state_.DataWorkFile.clear();
  state_.IndexWorkFile.clear();
}

// Gives blocks only up to a fixed size, as a machine short of memory would.
struct LimitedAllocator {
  // A request above room throws std::bad_alloc; the round trip below must still succeed, so the
  // transfer has to work with buffers no larger than room.
  std::size_t room;
  std::uint8_t* operator()(std::size_t n) const {
    if (n > room) throw std::bad_alloc();
    return new std::uint8_t[n];
  }
};

TEST_F(ContainerTest, SmallerBuffersKeepTheChunkBoundaries) {
  struct Case {
    std::size_t data_size;
    std::size_t room;
  } cases[] = {{524289, 5000}, {1300000, 70000}, {1031, 600}, {524288, 1023}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_size);
    TBuildOptions options;
    options.Password = "pw";
    const std::string original = BuildQdb({{"K", Pattern(c.data_size, 4)}}, options);
    SetBufferAllocator(LimitedAllocator{c.room});
    // Byte identity with the built container shows the pieces join into the same ciphertext as
    // whole chunks.
    EXPECT_EQ(RoundTrip(original, "pw"), original);
    SetBufferAllocator(nullptr);
    EXPECT_EQ(work_data_, ParseQdb(original, "pw").Data);
  }
}

TEST_F(ContainerTest, CheckValueCoversTheKeyDigestUpToItsFirstZeroByte) {
  // Find passwords whose key digest has its first zero byte at index 0 and none at all.
  std::string zero_first, no_zero;
  // Tries pw0, pw1, ... until one password's key digest starts with a zero byte and another's has
  // no zero byte at all.
  for (int i = 0; zero_first.empty() || no_zero.empty(); ++i) {
    const std::string pw = "pw" + std::to_string(i);
    const TDigest key = StringDigest(pw);
    if (key[0] == 0 && zero_first.empty()) zero_first = pw;
    if (std::find(key.begin(), key.end(), 0) == key.end() && no_zero.empty()) no_zero = pw;
  }
  const TDigest full = StringDigest(no_zero);
  // Worked cases: a first zero byte at index 0 leaves an empty prefix, so the check value is the
  // digest of the empty string; with no zero byte all 20 key bytes are digested.
  const std::pair<std::string, TDigest> cases[] = {
      {zero_first, StringDigest("")},
      {no_zero, StringDigest(std::string_view(reinterpret_cast<const char*>(full.data()), 20))},
  };
  for (const auto& [password, check] : cases) {
    const std::string data_file = dir_.File("data"), index_file = dir_.File("index");
    WriteFileBytes(data_file, "");
    WriteFileBytes(index_file, std::string(4, '\0'));
    // A fresh state, so nothing the previous iteration's pack or unpack recorded (FileAge, Stamp,
    // Protected, names) carries into this one.
    state_ = TContainerState{};
    state_.FileName = dir_.File("p.qdb");
    state_.Password = password;
    state_.DataWorkFile = data_file;
    state_.IndexWorkFile = index_file;
    PackFile(state_);
    const std::string packed = ReadFileBytes(state_.FileName);
    // Bytes 8 to 27 of a protected container hold the check value.
    EXPECT_EQ(packed.substr(8, 20), std::string(reinterpret_cast<const char*>(check.data()), 20));
    // And it unpacks again with that password.
    state_.DataWorkFile.clear();
    UnpackFile(state_);
    // The four-byte index survives enciphering and deciphering with the same password.
    EXPECT_EQ(ReadFileBytes(state_.IndexWorkFile), std::string(4, '\0'));
    RemoveWorkFiles();
    state_.DataWorkFile.clear();
    state_.IndexWorkFile.clear();
  }
}

// Each case sets a preset password and what the prompt hands back; "Secret" differs from "secret"
// only in case, so a password that is almost right must still fail.
TEST_F(ContainerTest, PasswordIsAskedOnlyWhenMissingAndCheckedInFull) {
  struct Case {
    const char* name;
    std::string preset;
    const char* handler_gives;  // nullptr: no handler
    bool opens;
  } cases[] = {
      {"no handler", "", nullptr, false},
      {"handler leaves it empty", "", "", false},
      {"handler gives a wrong one", "", "Secret", false},
      {"preset wrong, handler not asked", "wrong", "secret", false},
      {"handler gives the right one", "", "secret", true},
      {"preset right", "secret", nullptr, true},
  };
  TBuildOptions options;
  options.Password = "secret";
  const std::string file = dir_.File("p.qdb");
  WriteQdb(file, {{"K", "payload"}}, options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = TempFiles();
    state_ = TContainerState{};
    state_.FileName = file;
    state_.Password = c.preset;
    int asked = 0;
    if (c.handler_gives != nullptr) {
      state_.DemandPassword = [&](std::string& password) {
        ++asked;
        EXPECT_EQ(password, "");
        // Whatever the handler leaves becomes the store's password; the opening cases expect
        // state_.Password to read "secret" afterwards.
        password = c.handler_gives;
      };
    }
    if (c.opens) {
      UnpackFile(state_);
      EXPECT_EQ(ReadFileBytes(state_.DataWorkFile), "payload");
      EXPECT_EQ(state_.Password, "secret");
      RemoveWorkFiles();
    } else {
      try {
        UnpackFile(state_);
        ADD_FAILURE() << "no exception";
      } catch (const EQDBInvalidPW& e) {
        EXPECT_STREQ(e.what(), qdb_msg::kInvalidPassword);
      }
      EXPECT_EQ(state_.DataWorkFile, "");
      EXPECT_EQ(state_.IndexWorkFile, "");
      // A wrong password leaves no work file behind in the temporary folder.
      EXPECT_EQ(TempFiles(), before);
    }
    // The prompt runs once only when no password was preset and a handler exists; a wrong preset
    // fails without asking.
    EXPECT_EQ(asked, c.preset.empty() && c.handler_gives != nullptr ? 1 : 0);
  }
}

TEST_F(ContainerTest, DamagedContainersAreReportedAsCorrupt) {
  const std::vector<TBuildItem> items = {{"K1", "abc"}, {"K2", "defg"}};
  const std::string good = BuildQdb(items);
  TBuildOptions protect;
  protect.Password = "pw";
  // Builds the two-item container after changing one builder option; protected_file adds the
  // password "pw".
  const auto with = [&](auto change, bool protected_file = false) {
    TBuildOptions o = protected_file ? protect : TBuildOptions{};
    change(o);
    return BuildQdb(items, o);
  };
  // In the unprotected two-item container the data length fills bytes 4 to 7, the 7 data bytes run
  // to 14, the index tag to 18 and the index length to 22, so each cut lands inside the named
  // field; protected, the check value fills 8 to 27 and data starts at 32.
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"three bytes", "QDB"},
      {"magic without zero", "QDBX" + good.substr(4)},
      {"lower-case magic", with([](auto& o) { o.Magic = std::string("qdb\0", 4); })},
      {"bad index tag", with([](auto& o) { o.IndexTag = std::string("QIY\0", 4); })},
      {"index tag without zero", with([](auto& o) { o.IndexTag = "QIXX"; })},
      {"data length too large", with([](auto& o) { o.DataLength = 100; })},
      {"data length too small", with([](auto& o) { o.DataLength = 2; })},
      {"negative data length", with([](auto& o) { o.DataLength = -1; })},
      {"negative index length", with([](auto& o) { o.IndexLength = -8; })},
      {"cut in the data length", good.substr(0, 6)},
      {"cut in the data section", good.substr(0, 10)},
      {"cut in the index tag", good.substr(0, 17)},
      {"cut in the index length", good.substr(0, 21)},
      {"cut in the check value", with([](auto&) {}, true).substr(0, 20)},
      {"protected, cut in the data", with([](auto&) {}, true).substr(0, 34)},
  };
  const std::string file = dir_.File("bad.qdb");
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteFileBytes(file, bytes);
    state_ = TContainerState{};
    state_.FileName = file;
    // With "pw" preset, the protected cases reach their length checks without a prompt.
    state_.Password = "pw";
    const auto before = TempFiles();
    try {
      UnpackFile(state_);
      ADD_FAILURE() << "no exception";
    } catch (const EQDBFileError& e) {
      // Every damaged form gives the same corrupt-file message, whichever field is wrong.
      EXPECT_EQ(e.what(), Corrupt(file));
    }
    EXPECT_EQ(state_.DataWorkFile, "");
    // A corrupt container leaves no work file behind.
    EXPECT_EQ(TempFiles(), before);
  }
}

TEST_F(ContainerTest, IndexSectionCutShortIsCopiedAsFarAsItGoes) {
  const std::string good = BuildQdb({{"K1", "abc"}});
  state_.FileName = dir_.File("cut.qdb");
  WriteFileBytes(state_.FileName, good.substr(0, good.size() - 5));
  UnpackFile(state_);
  // The index section starts at byte 19 (4 magic, 4 length, 3 data, 4 tag, 4 index length); with 5
  // bytes cut off, the 14 bytes that remain are copied without an error.
  EXPECT_EQ(ReadFileBytes(state_.IndexWorkFile), good.substr(19, 14));
}

TEST_F(ContainerTest, FilesThatCannotBeOpenedRaiseWithTheirReason) {
  const std::string missing = dir_.File("missing.qdb");
  state_.FileName = missing;
  try {
    UnpackFile(state_);
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    EXPECT_EQ(std::string(e.what()), FormatMessage(qdb_msg::kFileNotFound, missing) +
                                         ". Check that " + dir_.Path() +
                                         " exists and holds the file, then try again.");
  }
  // An unpack that cannot open the file leaves FileAge at -1.
  EXPECT_EQ(state_.FileAge, -1);

  const std::string busy = dir_.File("busy.qdb");
  WriteQdb(busy, {{"K1", "abc"}});
  // The exclusive open held by holder makes UnpackFile's own open fail, which must be reported as
  // the file being in use.
  TFileStream holder(busy, fmOpenRead | fmShareExclusive);
  state_.FileName = busy;
  try {
    UnpackFile(state_);
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              FormatMessage(qdb_msg::kInUse, busy) +
                  ". Close the program that has it open (most likely Brevillon 3 or 4), then try "
                  "again.");
  }
}

TEST_F(ContainerTest, ReadOnlyFileSwitchesReadOnlyOnAndIsNotWritten) {
  state_.FileName = dir_.File("ro.qdb");
  WriteQdb(state_.FileName, {{"K1", "abc"}});
  SetFileTime(state_.FileName, 1000000000);
  std::filesystem::permissions(state_.FileName,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const std::string before = ReadFileBytes(state_.FileName);
  UnpackFile(state_);
  // read_only_ shows that MakeReadOnly ran after UnpackFile found the file read-only.
  EXPECT_TRUE(read_only_);
  const std::int32_t age = state_.FileAge;
  WriteFileBytes(state_.IndexWorkFile, std::string(4, '\0'));  // would change the file
  PackFile(state_);
  EXPECT_EQ(ReadFileBytes(state_.FileName), before);
  // Under ReadOnly, PackFile leaves the file's bytes, its age and the recorded FileAge as they
  // were.
  EXPECT_EQ(platform::FileAge(state_.FileName), age);
  EXPECT_EQ(state_.FileAge, age);
}

TEST_F(ContainerTest, FileChangedOnDiskIsSavedUnderANewNameUnlessOverwriteIsAllowed) {
  struct Case {
    const char* name;
    bool handler;
    bool allow;
    bool one_dot_taken;  // "1.c.qdb" exists already
    const char* saved_as;
  } cases[] = {
      {"no handler", false, false, false, "1.c.qdb"},
      {"handler refuses", true, false, false, "1.c.qdb"},
      {"new name taken", false, false, true, "1.1.c.qdb"},
      {"handler allows", true, true, false, "c.qdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no "1.c.qdb" from an earlier case is in the way.
    TTestDir dir;
    const std::string file = dir.File("c.qdb");
    WriteQdb(file, {{"K1", "abc"}});
    state_ = TContainerState{};
    state_.FileName = file;
    UnpackFile(state_);
    // Another program writes the file meanwhile.
    const std::string theirs = BuildQdb({{"K9", "theirs"}});
    WriteFileBytes(file, theirs);
    // Setting the time to a fixed past moment makes the DOS age differ from the one recorded at
    // unpack.
    SetFileTime(file, 1000000000);
    if (c.one_dot_taken) WriteFileBytes(dir.File("1.c.qdb"), "other");
    int asked = 0;
    if (c.handler) {
      state_.ConfirmOverwrite = [&](bool& ok) {
        ++asked;
        EXPECT_FALSE(ok);
        ok = c.allow;
      };
    }
    PackFile(state_);
    RemoveWorkFiles();
    EXPECT_EQ(asked, c.handler ? 1 : 0);
    // PackFile changes FileName to the name it saved under; when "1.c.qdb" is taken, another "1."
    // is put in front.
    EXPECT_EQ(state_.FileName, dir.File(c.saved_as));
    EXPECT_EQ(ReadFileBytes(state_.FileName), BuildQdb({{"K1", "abc"}}));
    // FileAge is recorded again for the file actually written, whichever name it got.
    EXPECT_EQ(state_.FileAge, platform::FileAge(state_.FileName));
    if (!c.allow) {
      EXPECT_EQ(ReadFileBytes(file), theirs);
    }
    if (c.one_dot_taken) {
      EXPECT_EQ(ReadFileBytes(dir.File("1.c.qdb")), "other");
    }
  }
}

// A save by another program within the same two-second step as the state unpacked leaves the
// DOS age as it was; the size, the full-resolution time or the file's identity still tell.
TEST_F(ContainerTest, SaveWithinTheSameTwoSecondsIsSavedUnderANewName) {
  namespace fs = std::filesystem;
  // An even second, so that the step [when, when + 2) is one DOS age whatever the time zone's
  // whole-minute offset.
  const auto when =
      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1000000000));
  // Both times fall in the step [when, when + 2), so the DOS age stays the same and only the stamp
  // can show the change.
  const auto early = when + std::chrono::milliseconds(200);
  const auto late = when + std::chrono::milliseconds(1500);
  const std::string ours = BuildQdb({{"K1", "abc"}});
  struct Case {
    const char* name;
    std::string theirs;
    bool replaced;  // saved as a new file moved over the old one
    fs::file_time_type saved_at;
  } cases[] = {
      {"in place, same size, later in the step", BuildQdb({{"K1", "xyz"}}), false, late},
      {"in place, other size, same time", BuildQdb({{"K1", "abcd"}}), false, early},
      {"new file, same size, same time", BuildQdb({{"K1", "xyz"}}), true, early},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const std::string file = dir.File("c.qdb");
    WriteFileBytes(file, ours);
    // The unpacked file gets the early time, so the recorded age lies in the same step as every
    // save below.
    fs::last_write_time(file, early);
    state_ = TContainerState{};
    state_.FileName = file;
    UnpackFile(state_);
    // A rename gives the file a new identity even when its size and time match the old ones.
    if (c.replaced) {
      const std::string other = dir.File("theirs.tmp");
      WriteFileBytes(other, c.theirs);
      fs::last_write_time(other, c.saved_at);
      fs::rename(other, file);
    } else {
      WriteFileBytes(file, c.theirs);
      fs::last_write_time(file, c.saved_at);
    }
    ASSERT_EQ(platform::FileAge(file), state_.FileAge);  // the DOS age cannot tell
    PackFile(state_);
    RemoveWorkFiles();
    EXPECT_EQ(state_.FileName, dir.File("1.c.qdb"));
    EXPECT_EQ(ReadFileBytes(state_.FileName), ours);
    EXPECT_EQ(ReadFileBytes(file), c.theirs);
  }
}

// Nothing changed on disk: the file is written back under its own name, also when the pack
// replaces it (a new file) within the same two seconds, and again after that.
TEST_F(ContainerTest, UnchangedFileIsWrittenBackUnderItsOwnNameAgainAndAgain) {
  state_.FileName = dir_.File("c.qdb");
  WriteQdb(state_.FileName, {{"K1", "abc"}});
  UnpackFile(state_);
  for (int pack = 0; pack < 2; ++pack) {
    SCOPED_TRACE(pack);
    PackFile(state_);
    EXPECT_EQ(state_.FileName, dir_.File("c.qdb"));
    // The stamp is recorded again after each pack, so the next pack sees no change even though it
    // replaces the file within the same two seconds.
    EXPECT_EQ(state_.Stamp, platform::FileStamp(state_.FileName));
  }
  RemoveWorkFiles();
  EXPECT_FALSE(platform::FileExists(dir_.File("1.c.qdb")));
}

TEST_F(ContainerTest, DataLengthEqualToThePasswordTagGetsOneUncoveredByte) {
  const std::size_t tag_length = qdb_format::kPasswordTagAsLength;
  const std::string plain = Pattern(tag_length, 5);
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password);
    const std::string data_file = dir_.File("data"), index_file = dir_.File("index");
    WriteFileBytes(data_file, plain);
    std::string index;
    // A hand-made index with one entry, K, that the check below expects to read back all
    // tag_length plain bytes.
    qdb_format::AppendInt32(index, 1);
    index += std::string("K\0", 2);
    qdb_format::AppendInt32(index, 0);
    qdb_format::AppendInt32(index, static_cast<std::int32_t>(tag_length));
    qdb_format::AppendInt32(index, 0);
    WriteFileBytes(index_file, index);
    state_ = TContainerState{};
    state_.FileName = dir_.File("m.qdb");
    state_.Password = password;
    state_.DataWorkFile = data_file;
    state_.IndexWorkFile = index_file;
    PackFile(state_);
    const TParsedQdb parsed = ParseQdb(ReadFileBytes(state_.FileName), password);
    EXPECT_EQ(parsed.Protected, !password.empty());
    // Unprotected, a data length of exactly the tag length would read as "QPW", so pack adds one
    // byte; protected, the password block already marks the container, and the length stays.
    const std::size_t expected = password.empty() ? tag_length + 1 : tag_length;
    EXPECT_EQ(parsed.Data.size(), expected);
    EXPECT_TRUE(parsed.Data.compare(0, tag_length, plain) == 0);
    ASSERT_EQ(parsed.Entries.size(), 1u);
    // The entry still reads only the plain bytes; the added byte belongs to no entry.
    EXPECT_EQ(parsed.Entries[0].Stored, plain);
    state_.DataWorkFile.clear();
    state_.IndexWorkFile.clear();
  }
}

}  // namespace
