// TFileStream: a stream over an open file (a descriptor on POSIX, a handle on Windows), closed
// by its destructor. Open modes follow the classic values: fmCreate creates or truncates the
// file (read-write); fmCreateNew creates a file that must not exist yet (read-write; an
// existing one, also one that appeared a moment ago, fails and is left as it is); fmOpenRead /
// fmOpenWrite / fmOpenReadWrite open an existing file. Or-ing fmShareExclusive denies sharing:
// a second exclusive open fails with the kind "in use" (flock(LOCK_EX|LOCK_NB) here).
// Failures throw platform::EPlatformFileError (the system's error number, its kind and its
// reason in words). Read returns the bytes it got (fewer only at the end of the file); Write
// writes everything or throws (a full drive has the kind "drive full"), so a short write can
// never go unnoticed.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint16_t fmCreate = 0xFF00;
constexpr std::uint16_t fmCreateNew = 0xFF04;
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareExclusive = 0x0010;

constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TFileStream {
 public:
  TFileStream(const std::string& file_name, std::uint16_t mode);
  virtual ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count);
  std::int64_t Write(const void* buffer, std::int64_t count);
  virtual std::int64_t Seek(std::int64_t offset, int origin);
  std::int64_t Position() const;
  std::int64_t Size() const;
  void SetSize(std::int64_t size);
  // Flushes the file's data to the storage device (fsync).
  void Sync();
  // Closes the descriptor now; later calls fail. The destructor closes only if still open.
  void Close();

  const std::string& FileName() const { return file_name_; }

 private:
  [[noreturn]] void Fail(const char* operation) const;
  std::string file_name_;
  int fd_ = -1;
};
