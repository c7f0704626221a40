// TBFStream: a file stream with one buffer through which the index section is read or
// written field by field (32-bit little-endian integers and zero-terminated strings).
// TTempBFStream: a TBFStream writing a new temporary file ("QDT") that replaces a target
// file once it is complete.
//
// Buffer contract (what callers may rely on):
// - The buffer has FLimit + 1 bytes (AllocateBuffer, so 1024 .. 524,288 bytes, smaller only
//   when memory is short); a refill reads at most FLimit bytes and the last byte stays zero.
// - A read never splits a field across two refills: it refills from the field's own start.
//   ReadString/ReadInteger return false at the end of the data and leave the variable and the
//   cursor unchanged. A string longer than 255 bytes comes back cut to 255 and the cursor
//   moves 256 bytes. A string with no zero byte within FLimit bytes of its start cannot be
//   read: the read returns false instead of refilling at the same position forever.
// - A write never splits a field: a field that does not fit into FLimit bytes flushes the
//   buffer first. Every write to the file is checked: a failed or short write throws
//   platform::EPlatformFileError (a full drive carries ENOSPC), as do failures to open.
// - Destructors never throw and never write. Pending bytes reach the file only through
//   Finish(); a stream destroyed without Finish() discards them. A TTempBFStream destroyed
//   without a successful Finish() deletes its temporary file and leaves the target untouched,
//   so an incomplete index never replaces anything.
// A stream is used either for reading or for writing, never both; relative seeks while
// reading are not supported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_stream.h"
#include "qdb/support/work_buffers.h"

class TBFStream : public TFileStream {
 public:
  // Opens `file_name` with `mode` (the TFileStream modes). A buffer_size of -1 asks for a
  // buffer as large as the file.
  TBFStream(const std::string& file_name, std::uint16_t mode, std::int32_t buffer_size);
  ~TBFStream() override;

  bool ReadString(std::string& key);
  // True when the string that the last successful ReadString found was longer than 255 bytes
  // and came back cut (the cursor then stands inside it).
  bool LastStringWasCut() const { return FLastCut; }
  bool ReadInteger(std::int32_t& value);
  // Writes the key (at most 255 bytes are taken; keys hold no zero byte) and a zero byte.
  void WriteString(std::string_view key);
  void WriteInteger(std::int32_t value);

  // Passes pending bytes to the file and returns the buffer to its neutral state.
  void FlushBuffer();
  // Passes pending bytes to the file, clears the buffer and moves the file position back over
  // the bytes read into the buffer but not consumed.
  void Resync();
  // FlushBuffer, then the file stream's own seek.
  std::int64_t Seek(std::int64_t offset, int origin) override;

  // Writes the pending bytes and closes the file; failures throw.
  virtual void Finish();

  std::int32_t Limit() const { return FLimit; }
  std::int32_t Valid() const { return FValid; }
  std::int32_t CursorOffset() const { return static_cast<std::int32_t>(FCursor - FBuffer.get()); }
  bool Dirty() const { return FDirty; }

 private:
  void Refill();
  void WritePending();

  TWorkBuffer FBuffer;
  std::int32_t FLimit = 0;
  std::uint8_t* FCursor = nullptr;
  std::int32_t FValid = 0;
  bool FDirty = false;
  bool FLastCut = false;
};

class TTempBFStream : public TBFStream {
 public:
  static constexpr std::int32_t kBufferSize = 32768;

  // Makes a new temporary file with the prefix "QDT" and opens it for writing; raises
  // EQDBIndexError "Could not create a necessary temporary file" when none can be made.
  explicit TTempBFStream(const std::string& target_name);
  // Without a successful Finish(): deletes the temporary file; the target stays as it was.
  ~TTempBFStream() override;

  // Flushes the buffer, fsyncs and closes the temporary file, then moves it over the target.
  // On failure the exception propagates, the target is unchanged and the destructor removes
  // the temporary file.
  void Finish() override;

  const std::string& TempName() const { return FTempName; }

 private:
  TTempBFStream(const std::string& target_name, const std::string& temp_name);

  std::string FFileName;
  std::string FTempName;
};
