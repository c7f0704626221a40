/*
 * Builds the user's text for a failed file operation from the error's kind, path, operation and
 * system reason. FaultReason gives the plain reason and FaultNextStep the advice. FileFaultText
 * joins them after choosing how to name the file: a work file in the temporary folder, a file made
 * in place of the one asked for, or the file itself. NoWorkFileText covers a work file that could
 * not be made at all.
 */
#include "text/file_fault.h"

#include <cctype>

#include "platform/files.h"
#include "platform/temp_folder.h"

namespace {

using platform::FileErrorKind;

// The folder part of path, without its last separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  std::string folder = platform::ExtractFilePath(path);
  // A trailing separator is dropped unless the folder is a lone root of size 1 such as "/", so
  // "/data/" becomes "/data".
  if (folder.size() > 1 && folder.find_last_of(platform::kPathDelimiters) == folder.size() - 1) {
    folder.pop_back();
  }
  return folder;
}

bool InTempFolder(const std::string& path) {
  const std::string temp = platform::TempFolder();
  // A plain text prefix test, and an empty temporary folder never matches.
  return !temp.empty() && path.starts_with(temp);
}

std::string Lowered(std::string text) {
  // Only the first character is lowered so that the system's sentence can follow a colon, and
  // trailing full stops and line ends are cut because the caller adds its own ". ".
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// "opened" for "open": the operation as the message says it was not done.
std::string Participle(const std::string& operation) {
  if (operation == "create") return "created";
  if (operation == "open") return "opened";
  if (operation == "read") return "read";
  if (operation == "write") return "written";
  if (operation == "replace" || operation == "rename") return "replaced";
  return "used";
}

}  // namespace

std::string FaultReason(FileErrorKind kind, const std::string& system_words) {
  std::string reason;
  switch (kind) {
    case FileErrorKind::kNotFound:
      reason = "there is no such file or folder";
      break;
    case FileErrorKind::kNotReady:
      reason = "the drive cannot be read (not ready, disconnected or failing)";
      break;
    case FileErrorKind::kNoHandles:
      reason = "too many files are open";
      break;
    case FileErrorKind::kInUse:
      reason = "another program has it open";
      break;
    case FileErrorKind::kDriveFull:
      reason = "the drive is full";
      break;
    case FileErrorKind::kReadOnly:
      reason = "the drive or medium is read-only";
      break;
    case FileErrorKind::kNoAccess:
      reason = "permission denied (your user may not use it)";
      break;
    case FileErrorKind::kNameTooLong:
      reason = "the path is longer than the system allows";
      break;
    case FileErrorKind::kIsFolder:
      reason = "it is a folder, where a file belongs";
      break;
    case FileErrorKind::kOther:
      // kOther returns at once: the system's words, lowered, are its only reason, with a default
      // when there are none.
      return system_words.empty() ? "the system gave no reason" : Lowered(system_words);
  }
  return reason;
}

std::string FaultNextStep(FileErrorKind kind, const std::string& path, bool temp_work) {
  const std::string folder = FolderOf(path);
  // elsewhere goes only into the drive-full advice and points a work file's user to the variable
  // that moves the temporary folder.
  const std::string elsewhere = temp_work
                                    ? std::string(" (or set ") + platform::TempFolderVariable() +
                                          " to a folder on a drive with room)"
                                    : std::string();
  switch (kind) {
    case FileErrorKind::kNotFound:
      return "Check that " + folder + " exists and holds the file, then try again.";
    case FileErrorKind::kNotReady:
      return "Check that the drive that holds " + folder +
             " is connected and working, then "
             "try again.";
    case FileErrorKind::kNoHandles:
      return "Close some other programs, then try again.";
    case FileErrorKind::kInUse:
      return "Close the program that has it open (most likely Brevillon 3 or 4), then try "
             "again.";
    case FileErrorKind::kDriveFull:
      return "Free some space on the drive that holds " + folder + elsewhere + ", then try again.";
    case FileErrorKind::kReadOnly:
      return "Copy the folder " + folder + " to a drive you can write, then use the copy.";
    case FileErrorKind::kNoAccess:
      return "Give your user permission to read and write " + path +
             " (its owner or an administrator can), or copy the folder somewhere you can, then "
             "try again.";
    case FileErrorKind::kNameTooLong:
      return "Move the folder to a place with a shorter path, then try again.";
    case FileErrorKind::kIsFolder:
      return "Move the folder " + path + " out of the way, then try again.";
    case FileErrorKind::kOther:
      break;
  }
  // kOther, and any value the switch does not name, ends with this general advice.
  return "Check the file and its drive, then try again.";
}

std::string FaultHeadline(const platform::EPlatformFileError& error, const std::string& file_name) {
  return "The file " + file_name + " cannot be " + Participle(error.Operation());
}

std::string FileFaultText(const platform::EPlatformFileError& error, const std::string& file_name,
                          bool file_said, bool reason_said) {
  // The error's own path takes precedence over file_name, so a copy or work file is named as the
  // one that failed.
  const std::string& path = error.Path().empty() ? file_name : error.Path();
  const bool temp_work = InTempFolder(path);
  std::string text;
  if (temp_work) {
    text = "the work file " + path + " (a working copy of " + file_name +
           " in the temporary folder " + FolderOf(path) + ") could not be " +
           Participle(error.Operation());
  } else if (path != file_name) {
    text = "the file " + path + " (made in place of " + file_name + ") could not be " +
           Participle(error.Operation());
  } else if (!file_said) {
    text = file_name + " could not be " + Participle(error.Operation());
  }
  if (!reason_said) {
    // The ": " is added only after a file phrase, and when both file_said and reason_said hold,
    // only the next step is returned.
    text += (text.empty() ? "" : ": ") + FaultReason(error.Kind(), error.Reason());
  }
  return (text.empty() ? "" : text + ". ") + FaultNextStep(error.Kind(), path, temp_work);
}

std::string NoWorkFileText(const std::string& file_name) {
  const std::string root = platform::TempRootFolder();
  const std::string variable = platform::TempFolderVariable();
  std::string where = root.empty() ? std::string("the temporary folder")
                                   : "the temporary folder " + FolderOf(root + "x");
  std::string why = platform::TempFolderProblem();
  // A root that does not exist overrides the platform's report, and otherwise that report,
  // lowered, or a default is used.
  if (!root.empty() && !platform::DirectoryExists(root)) {
    why = "there is no folder of that name";
  } else if (why.empty()) {
    why = "the system gave no reason";
  } else {
    why = Lowered(why);
  }
  return "no work file for " + file_name + " could be made in " + where + " (chosen by " +
         variable + "): " + why + ". Set " + variable +
         " to a folder you can write on a drive with room (or leave it unset), then try again.";
}
