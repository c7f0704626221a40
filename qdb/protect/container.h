// Unpacking a QDB container into its two work files and packing them back into a new
// container, with the optional password protection.
//
// UnpackFile(state): records the container's file age, switches ReadOnly on for a read-only
// file, checks the magic, the password block (the check value compared in constant time) and
// the index tag, and copies the data section into a new data work file ("QDB" temporary file)
// and the index section into the index work file (same folder and name with the prefix
// replaced by "QIX"), deciphering both when the container is protected. On success
// DataWorkFile and IndexWorkFile name the two files; on any failure both are deleted and the
// names are empty.
//
// An unprotected container whose data section is exactly 5,722,193 bytes long starts like a
// protected one (its length field reads "QPW"); when the empty password does not open it and it
// is whole as an unprotected container ("QIX" right after such a data section, an index length
// that fits the file), it is read as unprotected without asking for a password.
//
// PackFile(state): unless ReadOnly, writes a new container from the two work files into a
// "QDD" temporary file, checking every write, fsyncs it and only then moves it over FileName
// (a symbolic link stays a link, the file keeps its permission bits, see MoveOverFile);
// a container that was protected when unpacked is protected again, also with the empty
// password. On any failure FileName keeps its former content and the temporary file is
// deleted. When
// the file changed on disk since it was unpacked and ConfirmOverwrite does not allow the
// overwrite, FileName first becomes "1." + its name (repeated until the name is free). A change
// is a different DOS age or a different stamp (size, last-write time at full resolution,
// identity; platform/files.h), so that a save by another program within the same two seconds
// as the state unpacked is caught as well as a later one. An
// unprotected data section of exactly 5,722,193 bytes gets one extra byte that no entry covers,
// so that the container does not read back as protected.
//
// Errors: a wrong or missing password raises EQDBInvalidPW (no work file is created); a bad
// magic or index tag, or a length field that is cut off or negative, raises EQDBFileError with
// the corrupt-file message; a file that cannot be opened, created, written or replaced raises
// EQDBFileError through RaiseFileError with the code of the operating system's reason (a full
// drive gives "The drive is full"). A container whose data section ends early fails the index
// tag check; an index section that ends early is copied as far as it goes and left to the
// index loader.
//
// Transfer chunks: a section of length L is enciphered in chunks of C = L clamped to
// 1024..524,288 bytes, each chunk from a fresh keystream. When AllocateBuffer returns less than
// C (memory is short), a chunk is processed in pieces that continue the chunk's keystream, so
// the bytes on disk are the same whatever the buffer size. Peak memory is one buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

// The store state that unpacking and packing read and write. The store owns one and keeps it
// for its life; the events are bound to the store's published events and properties.
struct TContainerState {
  std::string FileName;        // the container's path
  std::string Password;        // the store's password (at most 255 bytes); never printed
  std::int32_t FileAge = 0;    // packed DOS date-time recorded at unpack and after pack; 0: none
  platform::TFileStamp Stamp;  // recorded with FileAge
  // Set by UnpackFile: the container carries a password block. PackFile then writes a
  // protected container again, also when the password is the empty one.
  bool Protected = false;
  std::string DataWorkFile;  // full paths, set by UnpackFile
  std::string IndexWorkFile;

  // The store's ReadOnly property, and what turns it on when the file itself is read-only; an
  // empty getter reads as false.
  std::function<bool()> ReadOnly;
  std::function<void()> MakeReadOnly;
  // OnDemandPassword: receives an empty password; what it leaves becomes the store's
  // password. Asked only when the container is protected and Password is empty.
  std::function<void(std::string& password)> DemandPassword;
  // BeforeOverWrite: receives OK = false; true lets PackFile overwrite a file that changed on
  // disk since it was unpacked.
  std::function<void(bool& ok)> ConfirmOverwrite;
};

// The name PackFile saves under when the file changed on disk and may not be overwritten:
// "1." before the file's name, repeated until no file has that name.
std::string ConflictCopyName(const std::string& file_name);

void UnpackFile(TContainerState& state);
void PackFile(TContainerState& state);

// Overwrites the password's bytes before emptying it (the store calls this when it closes).
void ForgetPassword(TContainerState& state);
// Deletes the two work files named in state and clears their names (the one way both the
// store and a failed unpacking get rid of them).
void DiscardWorkFiles(TContainerState& state);
