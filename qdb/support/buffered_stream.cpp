/*
 * Implements the field reader and writer and the temporary index that replaces its target. One
 * buffer's state is the cursor, FValid (bytes from the last refill) and FDirty (bytes written but
 * not passed on). FlushBuffer sets both cursor and FValid to FLimit, so the next read refills and
 * the next write restarts at the buffer's start. No read or write fills the last byte, so it stays
 * zero and bounds every strlen.
 */
#include "qdb/support/buffered_stream.h"

#include <cstring>
#include <limits>

#include "platform/files.h"
#include "qdb/errors.h"
#include "qdb/qdb_format.h"
#include "qdb/support/temp_files.h"
#include "text/file_fault.h"

namespace {
constexpr std::size_t kMaxKey = qdb_format::kMaxKeyLength;

// Clamps the size to the int32 range AllocateBuffer takes; a 3000-byte file gets FLimit 2999.
std::int32_t WholeFileBufferSize(const TFileStream& file) {
  const std::int64_t size = file.Size();
  return size > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                         : static_cast<std::int32_t>(size);
}
}  // namespace

TBFStream::TBFStream(const std::string& file_name, std::uint16_t mode, std::int32_t buffer_size)
    : TFileStream(file_name, mode) {
  if (buffer_size == -1) buffer_size = WholeFileBufferSize(*this);
  FLimit = AllocateBuffer(FBuffer, buffer_size) - 1;
  FDirty = false;
  FlushBuffer();
}

TBFStream::~TBFStream() = default;

void TBFStream::WritePending() {
  if (!FDirty) return;
  TFileStream::Write(FBuffer.get(), FCursor - FBuffer.get());
  FDirty = false;
}

void TBFStream::FlushBuffer() {
  WritePending();
  std::memset(FBuffer.get(), 0, static_cast<std::size_t>(FLimit) + 1);
  FCursor = FBuffer.get() + FLimit;
  FValid = FLimit;
}

void TBFStream::Resync() {
  WritePending();
  std::memset(FBuffer.get(), 0, static_cast<std::size_t>(FLimit) + 1);
  // CursorOffset() - FValid is zero or negative, so the file moves back over unconsumed bytes.
  // With cursor 1020 and FValid 1023 it seeks back 3, and the next read starts at the field.
  TFileStream::Seek(CursorOffset() - FValid, soFromCurrent);
}

void TBFStream::Refill() {
  Resync();
  FCursor = FBuffer.get();
  FValid = static_cast<std::int32_t>(TFileStream::Read(FBuffer.get(), FLimit));
}

bool TBFStream::ReadString(std::string& key) {
  for (;;) {
    const auto length = static_cast<std::int32_t>(std::strlen(reinterpret_cast<char*>(FCursor)));
    // A zero found past FValid is filler, not a terminator.
    if (CursorOffset() + length + 1 <= FValid) {
      const std::size_t taken = std::min<std::size_t>(static_cast<std::size_t>(length), kMaxKey);
      FLastCut = static_cast<std::size_t>(length) > kMaxKey;
      key.assign(reinterpret_cast<const char*>(FCursor), taken);
      FCursor += taken + 1;
      return true;
    }
    if (FValid < FLimit) return false;
    // The field already starts at the buffer's start and fills it without a terminator: a
    // refill would read the same bytes again.
    if (CursorOffset() == 0) return false;
    Refill();
  }
}

bool TBFStream::ReadInteger(std::int32_t& value) {
  for (;;) {
    if (CursorOffset() + 4 <= FValid) {
      value = qdb_format::GetInt32(FCursor);
      FCursor += 4;
      return true;
    }
    if (FValid < FLimit) return false;
    if (CursorOffset() == 0) return false;
    Refill();
  }
}

void TBFStream::WriteString(std::string_view key) {
  if (key.size() > kMaxKey) key = key.substr(0, kMaxKey);
  const auto length = static_cast<std::int32_t>(key.size());
  // Compared with FLimit, not the buffer size, so a write never touches the zero last byte.
  if (CursorOffset() + length + 1 > FLimit) {
    FlushBuffer();
    // FlushBuffer leaves the cursor at FLimit, its read position.
    FCursor = FBuffer.get();
  }
  std::memcpy(FCursor, key.data(), key.size());
  FCursor[length] = 0;
  FCursor += length + 1;
  FDirty = true;
}

void TBFStream::WriteInteger(std::int32_t value) {
  if (CursorOffset() + 4 > FLimit) {
    FlushBuffer();
    FCursor = FBuffer.get();
  }
  qdb_format::PutInt32(FCursor, value);
  FCursor += 4;
  FDirty = true;
}

std::int64_t TBFStream::Seek(std::int64_t offset, int origin) {
  // Unlike Resync, FlushBuffer does not move back over unconsumed bytes, so a relative seek after
  // reading would count from the end of the last refill.
  FlushBuffer();
  return TFileStream::Seek(offset, origin);
}

void TBFStream::Finish() {
  FlushBuffer();
  TFileStream::Close();
}

namespace {
std::string NewIndexTempName(const std::string& target_name) {
  std::string name = TempFileName("QDT");
  if (name.empty()) {
    throw EQDBIndexError(std::string(qdb_msg::kNoTempFile) + ": " + NoWorkFileText(target_name));
  }
  return name;
}
}  // namespace

TTempBFStream::TTempBFStream(const std::string& target_name)
    : TTempBFStream(target_name, NewIndexTempName(target_name)) {}

// Delegating makes the name first, so the catch can delete the temporary file when opening fails.
// A constructor's function-try-block rethrows when its handler ends.
TTempBFStream::TTempBFStream(const std::string& target_name, const std::string& temp_name) try
    : TBFStream(temp_name, fmCreate, kBufferSize), FFileName(target_name), FTempName(temp_name) {
} catch (...) {
  platform::DeleteFile(temp_name);
}

TTempBFStream::~TTempBFStream() {
  if (!FTempName.empty()) platform::DeleteFile(FTempName);
}

void TTempBFStream::Finish() {
  FlushBuffer();
  Sync();
  TFileStream::Close();
  MoveOverFile(FTempName, FFileName);
  // Cleared so the destructor spares the file that is now the target. If MoveOverFile throws, they
  // stay and the destructor deletes the temporary file.
  FTempName.clear();
  FFileName.clear();
}
