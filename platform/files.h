// File-system services of the platform layer: existence, deletion, renaming, the packed
// DOS file age, the file's stamp (what tells one saved state of it from another), the
// read-only test, full-path expansion, the file's real path and name splitting.
// Paths use the platform's separator ('/', or '\\' on Windows, where '/' is accepted as well);
// nothing here resolves symbolic links but RealPath.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The separator this system writes, and every character that ends a folder part of a name
// (on Windows also '/' and the ':' of a drive letter, as in "C:name").
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
constexpr const char* kPathDelimiters = "\\/:";
#else
constexpr char kPathSeparator = '/';
constexpr const char* kPathDelimiters = "/";
#endif

// True when the name is an existing file that is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when the system refuses the name as too long: the whole path, or one of the names in it,
// is longer than the system allows (such a name can be neither found nor used).
bool NameTooLong(const std::string& path);
// Deletes a file; false when it cannot.
bool DeleteFile(const std::string& path);
// The file's last-write time in local time as a packed DOS date-time (date in the high
// 16 bits, time in the low 16 bits, 2-second resolution), or -1 when the file is not found.
std::int32_t FileAge(const std::string& path);
std::int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// What tells one saved state of a file from another where the DOS age cannot (it has
// two-second steps): its size, the file system's own last-write time at full resolution and
// the file's identity (device and inode on POSIX; volume serial number and file index on
// Windows), so that a file saved again within the same two seconds, in place or by replacing
// it with a new file, compares different. A file that cannot be examined has Found false.
struct TFileStamp {
  bool Found = false;
  std::int64_t Size = 0;
  std::int64_t WrittenNs = 0;  // last write, nanoseconds since the system's epoch
  std::uint64_t Volume = 0;
  std::uint64_t FileId = 0;
  bool operator==(const TFileStamp&) const = default;
};
// The stamp of the file a name stands for (through its links).
TFileStamp FileStamp(const std::string& path);
// True when the owner may not write the file (S_IWUSR clear).
bool FileIsReadOnly(const std::string& path);
// True when users other than the owner may read the file (a secret kept there is exposed).
bool FileReadableByOthers(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
std::int64_t FileSize(const std::string& path);

// Lexical absolute path against the current directory: '.' and '..' folded, repeated
// separators kept as they are except where folding removes them, links not resolved.
std::string ExpandFileName(const std::string& path);
// The file or folder a name stands for, with every symbolic link (on Windows also junctions and
// mapped names) resolved and "." and ".." folded, so that two names of one file give one path;
// the name as ExpandFileName gives it when it cannot be resolved (it does not exist).
std::string RealPath(const std::string& path);
// Everything up to and including the last delimiter ("" when there is none).
std::string ExtractFilePath(const std::string& path);
// Everything after the last delimiter.
std::string ExtractFileName(const std::string& path);

// Gives the file at path the permission bits of the file like_path (through its links), or the
// ordinary mode of a new file (0666 less the umask) when like_path does not exist. Used before
// a finished temporary file replaces a user's file, so that the replacement keeps the file's
// mode.
void CopyPermissions(const std::string& like_path, const std::string& path);

// Puts source in target's place in one replacing step. A target that is a symbolic link stays
// a link: the file it leads to is replaced. When the two lie on different file systems
// (EXDEV), copies source into a new file beside that file, with source's permission bits,
// fsyncs it, renames it over and deletes source; the copy is held (a lock on POSIX, an open
// handle on Windows) while it is made, so that RemovePartialCopies leaves it. The target always
// holds its former or the complete new content; on failure any partial copy is removed, source
// stays, and EPlatformFileError is thrown.
void ReplaceFile(const std::string& source, const std::string& target);

// The copy ReplaceFile makes beside a target on another file system is named target's name,
// kPartialCopyInfix and one to six letters or digits; true when name (without folder) is one for
// the target named target_name (without folder).
inline constexpr const char* kPartialCopyInfix = ".partial-";
bool IsPartialCopyName(const std::string& name, const std::string& target_name);
// Removes the partial copies beside target (through its links, as ReplaceFile finds its folder)
// that no running process is writing: those left by a process killed while it copied, whatever
// its temporary folder was. Returns how many it removed.
int RemovePartialCopies(const std::string& target);

// Gives the finished file source the name target, in the same folder, in one step that never
// replaces a file: false, with source left as it is, when target exists (also when another
// process made it meanwhile). Durable like ReplaceFile. Where the file system cannot rename
// without replacing (some network and FAT file systems on Linux) the test for target and the
// rename are two steps. Other failures throw EPlatformFileError.
bool MoveToNewName(const std::string& source, const std::string& target);

}  // namespace platform
