/*
 * Implements TFileStream over a POSIX file descriptor. The constructor turns the mode into open
 * flags, rejects folders and takes the optional flock. Each other method wraps one system call and
 * throws EPlatformFileError through Fail, which carries errno. Read and Write loop until the count
 * is met and retry on EINTR. Close marks the stream closed before closing it, so the destructor
 * never closes twice.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_error.h"
#include "platform/file_stream.h"

using platform::EPlatformFileError;

TFileStream::TFileStream(const std::string& file_name, std::uint16_t mode) : file_name_(file_name) {
  // O_CLOEXEC keeps the descriptor from passing to programs started through exec.
  int flags = O_CLOEXEC;
  // A high byte of 0xFF marks the create modes, and fmCreateNew's 0x04 bit picks O_EXCL. So 0xFF04
  // gives O_EXCL and 0xFF00 gives O_TRUNC.
  if ((mode & 0xFF00) == fmCreate) {
    flags |= O_RDWR | O_CREAT | ((mode & fmCreateNew) == fmCreateNew ? O_EXCL : O_TRUNC);
  } else {
    // The low two bits choose the access: 1 is write-only, 2 is read-write, and 0 or 3 is
    // read-only.
    switch (mode & 0x03) {
      case fmOpenWrite:
        flags |= O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
      default:
        flags |= O_RDONLY;
        break;
    }
  }
  const char* operation = (mode & 0xFF00) == fmCreate ? "create" : "open";
  fd_ = ::open(file_name.c_str(), flags, 0644);
  // errno is saved here because the stat call below can overwrite it.
  const int open_error = errno;
  // A folder where the file belongs is said as such: open(2) gives EEXIST for a new file and
  // opens a folder for reading without complaint.
  struct stat info {};
  const bool folder = ::stat(file_name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (fd_ < 0) {
    throw EPlatformFileError(folder ? platform::FolderErrorCode() : open_error, operation,
                             file_name);
  }
  if (folder) {
    ::close(fd_);
    fd_ = -1;
    throw EPlatformFileError(platform::FolderErrorCode(), operation, file_name);
  }
  // The bits 0x00F0 must equal 0x10 exactly for the exclusive lock to be taken.
  if ((mode & 0x00F0) == fmShareExclusive) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      throw EPlatformFileError(err, "lock", file_name);
    }
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Fail(const char* operation) const {
  // Once the stream is closed, errno says nothing about this stream, so EBADF is reported instead.
  throw EPlatformFileError(fd_ < 0 ? EBADF : errno, operation, file_name_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read");
    }
    // A zero-byte read means the end of the file, so the caller gets fewer bytes than it asked
    // for.
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write");
    }
    // A write that makes no progress is reported as a full drive, which also keeps the loop from
    // spinning forever.
    if (n == 0) {
      errno = ENOSPC;
      Fail("write");
    }
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  const int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) Fail("seek in");
  return r;
}

std::int64_t TFileStream::Position() const {
  const off_t r = ::lseek(fd_, 0, SEEK_CUR);
  if (r < 0) Fail("seek in");
  return r;
}

std::int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail("examine");
  return st.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("resize");
}

void TFileStream::Sync() {
  if (::fsync(fd_) != 0) Fail("flush");
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // An EINTR from close is not reported, and fd_ is already -1, so the close is not tried again.
  if (::close(fd) != 0 && errno != EINTR) {
    throw EPlatformFileError(errno, "close", file_name_);
  }
}
