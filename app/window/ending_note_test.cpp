// The ending note: appended in the documents folder (made when missing), else in the second
// place, else nowhere, and what the user is told of each; a note the drive cannot take whole
// leaves the notes file as it was.
#include "app/window/ending_note.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/utf8_path.h"
#include "qdb/testing/file_bytes.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

// The notes file in folder.
std::string NotesIn(const std::string& folder) {
  return folder + platform::kPathSeparator + kEndingNoteName;
}

TEST(EndingNote, WhereItGoesAndWhatIsSaid) {
  const struct {
    const char* title;
    std::function<void(const std::string& documents, const std::string& fallback)> spoil;
    bool in_documents;  // else in the fallback, or nowhere when that is spoilt too
    bool nowhere;
    std::string notice;  // the notice's start; {d} the documents folder, {f} the fallback
  } cases[] = {
      {"the documents folder is there",
       [](const std::string& d, const std::string&) { std::filesystem::create_directory(d); }, true,
       false, "(kept in {d}/" + std::string(kEndingNoteName) + ")"},
      {"the documents folder is missing", [](const std::string&, const std::string&) {}, true,
       false,
       "The documents folder {d} was missing: it was made, and this message is kept in {d}/" +
           std::string(kEndingNoteName) + "."},
      {"a file where the documents folder belongs",
       [](const std::string& d, const std::string&) { WriteFileBytes(d, "mine"); }, false, false,
       "The notes file {d}/" + std::string(kEndingNoteName) +
           " could not be written: {d} is a file, not a folder. This message is kept in {f}/" +
           kEndingNoteName +
           " instead. Move the file {d} out of the way, so that later notes "
           "go there again."},
      {"a folder where the notes file belongs",
       [](const std::string& d, const std::string&) {
         std::filesystem::create_directories(PathOf(d + "/" + kEndingNoteName));
       },
       false, false,
       "The notes file {d}/" + std::string(kEndingNoteName) +
           " could not be written: it is a folder, where a file belongs. This message is kept "
           "in {f}/" +
           kEndingNoteName + " instead. Move the folder {d}/" + kEndingNoteName +
           " out of the way"},
      {"neither place can be written",
       [](const std::string& d, const std::string& f) {
         WriteFileBytes(d, "mine");
         WriteFileBytes(f, "mine too");
       },
       false, true,
       "The notes file {d}/" + std::string(kEndingNoteName) +
           " could not be written: {d} is a file, not a folder; nor could {f}/" + kEndingNoteName +
           ": {f} is a file, not a folder. This message is only here; copy it if you need it. "
           "Move the file {d} out of the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TTestDir dir;
    const std::string documents = dir.File("Documents");
    const std::string fallback = dir.File("state");
    c.spoil(documents, fallback);
    std::string notice = c.notice;
    // The table writes the notes file in a folder as "/" and its name.
    const std::string in_folder = std::string("/") + kEndingNoteName;
    for (auto at = notice.find(in_folder); at != std::string::npos;
         at = notice.find(in_folder, at + NotesIn("").size())) {
      notice.replace(at, in_folder.size(), NotesIn(""));
    }
    for (const auto& [mark, value] : {std::pair{"{d}", documents}, {"{f}", fallback}}) {
      for (auto at = notice.find(mark); at != std::string::npos; at = notice.find(mark)) {
        notice.replace(at, 3, value);
      }
    }
    const TKeptNote kept =
        AppendEndingNote(documents, TMessageKind::kWarning, "Stopped on request after 2 of 9 clips",
                         "a\nb", fallback);
    EXPECT_EQ(kept.Notice.rfind(notice, 0), 0u) << kept.Notice;
    const std::string expected = c.nowhere        ? std::string()
                                 : c.in_documents ? NotesIn(documents)
                                                  : NotesIn(fallback);
    EXPECT_EQ(kept.Path, expected);
    if (c.nowhere) continue;
    // Appended, an earlier note kept.
    const std::string first = ReadFileBytes(kept.Path);
    EXPECT_NE(first.find("(Warning)\nStopped on request after 2 of 9 clips\n\na\nb\n\n"),
              std::string::npos)
        << first;
    const TKeptNote again =
        AppendEndingNote(documents, TMessageKind::kError, "second", "", fallback);
    EXPECT_EQ(again.Path, kept.Path);
    const std::string both = ReadFileBytes(kept.Path);
    EXPECT_EQ(both.rfind(first, 0), 0u);
    EXPECT_NE(both.find("(Error)\nsecond\n\n", first.size()), std::string::npos) << both;
  }
}

// A system that names no documents folder: the second place takes the note; with no second place
// either, the user is told the message is only in the error output.
TEST(EndingNote, NoDocumentsFolderNamed) {
  TTestDir dir;
  const std::string fallback = dir.File("state");
  const TKeptNote kept = AppendEndingNote("", TMessageKind::kError, "ended", "", fallback);
  EXPECT_EQ(kept.Path, NotesIn(fallback));
  EXPECT_EQ(kept.Notice, "(kept in " + kept.Path + ")");
  EXPECT_NE(ReadFileBytes(kept.Path).find("(Error)\nended\n"), std::string::npos);
  const TKeptNote lost = AppendEndingNote("", TMessageKind::kError, "ended", "", "");
  EXPECT_EQ(lost.Path, "");
  EXPECT_EQ(lost.Notice,
            "This message could not be kept in a notes file: the system names no documents "
            "folder. It is only here; copy it if you need it.");
}

// A drive too full for the whole note: the notes file keeps its earlier notes and no part of
// the new one, which goes to the second place.
TEST(EndingNote, AFullDriveLeavesNoHalfNote) {
  TSmallFileSystem drive(64);
  if (!drive.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  const std::string notes = drive.File(kEndingNoteName);
  WriteFileBytes(notes, "== an earlier note\n\n");
  {
    std::FILE* filler = std::fopen(drive.File("filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(1024, 'x');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  TTestDir dir;
  const TKeptNote kept = AppendEndingNote(drive.Path(), TMessageKind::kInformation,
                                          std::string(20000, 'n'), "", dir.File("state"));
  EXPECT_EQ(ReadFileBytes(notes), "== an earlier note\n\n");
  EXPECT_EQ(kept.Path, NotesIn(dir.File("state")));
  EXPECT_EQ(kept.Notice.rfind("The notes file " + notes +
                                  " could not be written: the drive is full. This message is "
                                  "kept in " +
                                  kept.Path +
                                  " instead. Free some space on the "
                                  "drive that holds " +
                                  drive.Path() + ", so that later notes go there again.",
                              0),
            0u)
      << kept.Notice;
  EXPECT_NE(ReadFileBytes(kept.Path).find(std::string(20000, 'n')), std::string::npos);
}

}  // namespace
