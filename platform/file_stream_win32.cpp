// TFileStream over a Win32 file handle. Files are always opened in binary: bytes go to the disk
// exactly as given (no CR LF translation, no stop at Ctrl-Z). fmShareExclusive opens with share
// mode 0, so the open fails while any other handle has the file open, and every later open
// fails while this one lasts; the sharing violation reports as "in use".
// The handle is kept in the int member the header declares: Windows keeps kernel handle values
// within 32 bits (so that 32- and 64-bit processes can share them), and INVALID_HANDLE_VALUE
// becomes -1, the "closed" value of the member.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/win32_text.h"

using platform::EPlatformFileError;

namespace {

HANDLE AsHandle(int value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }

int AsInt(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

}  // namespace

TFileStream::TFileStream(const std::string& file_name, std::uint16_t mode) : file_name_(file_name) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if ((mode & 0xFF00) == fmCreate) {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = (mode & fmCreateNew) == fmCreateNew ? CREATE_NEW : CREATE_ALWAYS;
  } else if ((mode & 0x03) == fmOpenWrite) {
    access = GENERIC_WRITE;
  } else if ((mode & 0x03) == fmOpenReadWrite) {
    access = GENERIC_READ | GENERIC_WRITE;
  }
  // Without the exclusive flag others may read, write, rename and delete, as on POSIX.
  const DWORD share = (mode & 0x00F0) == fmShareExclusive
                          ? 0
                          : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE h = ::CreateFileW(platform::win32::Widen(file_name).c_str(), access, share, nullptr,
                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder where the file belongs is said as such (CreateFileW says "access denied").
    const DWORD attributes = ::GetFileAttributesW(platform::win32::Widen(file_name).c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    throw EPlatformFileError(static_cast<int>(folder ? platform::FolderErrorCode() : error),
                             (mode & 0xFF00) == fmCreate ? "create" : "open", file_name);
  }
  fd_ = AsInt(h);
}

TFileStream::~TFileStream() {
  if (fd_ != -1) ::CloseHandle(AsHandle(fd_));
}

void TFileStream::Fail(const char* operation) const {
  const DWORD code = fd_ == -1 ? ERROR_INVALID_HANDLE : ::GetLastError();
  throw EPlatformFileError(static_cast<int>(code), operation, file_name_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
    DWORD n = 0;
    if (!::ReadFile(AsHandle(fd_), p + done, chunk, &n, nullptr)) Fail("read");
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
    DWORD n = 0;
    if (!::WriteFile(AsHandle(fd_), p + done, chunk, &n, nullptr)) Fail("write");
    if (n == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      Fail("write");
    }
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  const DWORD method = origin == soFromCurrent ? FILE_CURRENT
                       : origin == soFromEnd   ? FILE_END
                                               : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(AsHandle(fd_), distance, &result, method)) Fail("seek in");
  return result.QuadPart;
}

std::int64_t TFileStream::Position() const {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(AsHandle(fd_), zero, &result, FILE_CURRENT)) Fail("seek in");
  return result.QuadPart;
}

std::int64_t TFileStream::Size() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(AsHandle(fd_), &size)) Fail("examine");
  return size.QuadPart;
}

// Like ftruncate: the file gets the size, the position stays where it was.
void TFileStream::SetSize(std::int64_t size) {
  const std::int64_t position = Position();
  LARGE_INTEGER target;
  target.QuadPart = size;
  if (!::SetFilePointerEx(AsHandle(fd_), target, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(AsHandle(fd_))) {
    Fail("resize");
  }
  Seek(position, soFromBeginning);
}

void TFileStream::Sync() {
  if (!::FlushFileBuffers(AsHandle(fd_))) Fail("flush");
}

void TFileStream::Close() {
  if (fd_ == -1) return;
  const HANDLE h = AsHandle(fd_);
  fd_ = -1;
  if (!::CloseHandle(h)) {
    throw EPlatformFileError(static_cast<int>(::GetLastError()), "close", file_name_);
  }
}
