#include "qdb/protect/container.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/wipe.h"
#include "qdb/errors.h"
#include "qdb/protect/cipher.h"
#include "qdb/protect/digest.h"
#include "qdb/qdb_format.h"
#include "qdb/support/temp_files.h"
#include "qdb/support/work_buffers.h"

namespace {

using platform::Wipe;
using qdb_format::IsTag;

constexpr std::size_t kMaxPasswordLength = 255;

// Keeps key material off the heap and clears it when it goes out of scope.
struct TSecretDigest {
  TDigest value{};
  ~TSecretDigest() { Wipe(value.data(), value.size()); }
};

[[noreturn]] void RaiseCorrupt(const std::string& file_name) {
  RaiseFileError(-1, qdb_msg::kCorruptFile, file_name);
}

// The check value: the digest of the key digest's bytes before its first zero byte.
TDigest CheckValueOf(const TDigest& key) {
  const auto zero = std::find(key.begin(), key.end(), 0);
  return StringDigest(std::string_view(reinterpret_cast<const char*>(key.data()),
                                       static_cast<std::size_t>(zero - key.begin())));
}

bool SameCheckValue(const TDigest& computed, const std::uint8_t* stored) {
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < computed.size(); ++i)
    difference = difference | (computed[i] ^ stored[i]);
  return difference == 0;
}

// Copies `length` bytes from `in` to `out` in transfer chunks, enciphering each chunk under
// `key` when it is given. Returns the bytes copied: fewer than `length` only when `in` ends.
std::int64_t CopySection(TFileStream& in, TFileStream& out, std::int32_t length,
                         const TDigest* key) {
  const std::int32_t chunk = std::clamp(length, kMinBufferSize, kMaxBufferSize);
  TWorkBuffer buffer;
  const std::int32_t obtained = AllocateBuffer(buffer, length);
  // Pieces after the first continue the keystream word by word, so they start at a multiple
  // of four bytes.
  const std::int32_t piece_size = obtained >= chunk ? chunk : obtained & ~3;
  std::int64_t copied = 0;
  for (std::int64_t chunk_start = 0; chunk_start < length; chunk_start += chunk) {
    const auto chunk_length =
        static_cast<std::int32_t>(std::min<std::int64_t>(chunk, length - chunk_start));
    // Every chunk starts a fresh keystream; its pieces continue it.
    TKeystreamPosition keystream = key != nullptr ? KeystreamStart(*key) : 0;
    for (std::int32_t offset = 0; offset < chunk_length; offset += piece_size) {
      const std::int32_t wanted = std::min(piece_size, chunk_length - offset);
      const auto got = static_cast<std::int32_t>(in.Read(buffer.get(), wanted));
      if (key != nullptr) keystream = CipherContinue(buffer.get(), got, keystream);
      out.Write(buffer.get(), got);
      copied += got;
      if (got < wanted) return copied;
    }
  }
  return copied;
}

// Reads a 32-bit length word; a word cut off by the end of the file or a negative length
// means the container is damaged.
std::int32_t ReadLength(TFileStream& in, const std::string& file_name) {
  std::uint8_t word[4];
  if (in.Read(word, 4) != 4) RaiseCorrupt(file_name);
  const std::int32_t length = qdb_format::GetInt32(word);
  if (length < 0) RaiseCorrupt(file_name);
  return length;
}

void ExpectTag(TFileStream& in, const char* tag, const std::string& file_name) {
  std::uint8_t bytes[qdb_format::kTagSize];
  const std::int64_t got = in.Read(bytes, sizeof bytes);
  if (!IsTag(bytes, static_cast<std::size_t>(got), tag)) RaiseCorrupt(file_name);
}

void WriteTag(TFileStream& out, const char* tag) {
  const std::string bytes = qdb_format::TagBytes(tag);
  out.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void WriteLength(TFileStream& out, std::int32_t length) {
  std::uint8_t word[4];
  qdb_format::PutInt32(word, length);
  out.Write(word, 4);
}

// Whether the container, read from offset 4 as an unprotected one, has a data section of exactly
// kPasswordTagAsLength bytes followed by the index tag and an index length that fits the file.
// The file position is kept.
bool WholeAsUnprotected(TFileStream& container) {
  constexpr std::int64_t kIndexTagAt =
      qdb_format::kPlainDataOffset + qdb_format::kPasswordTagAsLength;
  const std::int64_t size = container.Size();
  if (size < kIndexTagAt + 8) return false;
  const std::int64_t position = container.Position();
  std::uint8_t bytes[8];
  container.Seek(kIndexTagAt, soFromBeginning);
  const bool read = container.Read(bytes, sizeof bytes) == static_cast<std::int64_t>(sizeof bytes);
  container.Seek(position, soFromBeginning);
  if (!read || !IsTag(bytes, qdb_format::kTagSize, qdb_format::kIndexTag)) return false;
  const std::int32_t index_length = qdb_format::GetInt32(bytes + qdb_format::kTagSize);
  return index_length >= 0 && kIndexTagAt + 8 + index_length <= size;
}

// The index work file: the data work file's folder and name with "QIX" for its prefix.
std::string IndexWorkFileName(const std::string& data_work_file) {
  const std::string name = platform::ExtractFileName(data_work_file);
  return platform::ExtractFilePath(data_work_file) + qdb_format::kIndexTag +
         (name.size() > 3 ? name.substr(3) : std::string());
}

// Records the file's DOS age and stamp, before its content is read: a save by another program
// after this point is seen as a change when the store packs the file again.
void RecordFileState(TContainerState& state) {
  state.FileAge = platform::FileAge(state.FileName);
  state.Stamp = platform::FileStamp(state.FileName);
}

bool ChangedOnDisk(const TContainerState& state) {
  return state.FileAge != 0 && (platform::FileAge(state.FileName) != state.FileAge ||
                                platform::FileStamp(state.FileName) != state.Stamp);
}

bool NameTaken(const std::string& path) {
  return platform::FileExists(path) || platform::DirectoryExists(path);
}

}  // namespace

void ForgetPassword(TContainerState& state) { Wipe(state.Password); }

void DiscardWorkFiles(TContainerState& state) {
  if (!state.DataWorkFile.empty()) platform::DeleteFile(state.DataWorkFile);
  if (!state.IndexWorkFile.empty()) platform::DeleteFile(state.IndexWorkFile);
  state.DataWorkFile.clear();
  state.IndexWorkFile.clear();
}

void UnpackFile(TContainerState& state) {
  RecordFileState(state);
  if (platform::FileIsReadOnly(state.FileName) && state.MakeReadOnly) state.MakeReadOnly();
  state.DataWorkFile.clear();
  state.IndexWorkFile.clear();

  const std::string& file_name = state.FileName;
  try {
    TFileStream container(file_name, fmOpenRead | fmShareExclusive);
    ExpectTag(container, qdb_format::kMagic, file_name);

    std::optional<TSecretDigest> key;
    std::uint8_t word[qdb_format::kTagSize];
    const std::int64_t got = container.Read(word, sizeof word);
    std::uint8_t stored[qdb_format::kCheckValueSize];
    state.Protected = IsTag(word, static_cast<std::size_t>(got), qdb_format::kPasswordTag);
    if (state.Protected) {
      if (container.Read(stored, sizeof stored) != static_cast<std::int64_t>(sizeof stored)) {
        RaiseCorrupt(file_name);
      }
      // An unprotected container whose data section is exactly as long as the password tag
      // reads as "QPW": when the empty password does not open it and it is whole as an
      // unprotected container, it is that container.
      if (!SameCheckValue(CheckValueOf(StringDigest("")), stored) &&
          WholeAsUnprotected(container)) {
        state.Protected = false;
      }
    }
    if (state.Protected) {
      if (state.Password.empty() && state.DemandPassword) {
        std::string password;
        state.DemandPassword(password);
        if (password.size() > kMaxPasswordLength) password.resize(kMaxPasswordLength);
        state.Password = password;
        Wipe(password);
      }
      key.emplace();
      key->value = StringDigest(state.Password);
      TSecretDigest check;
      check.value = CheckValueOf(key->value);
      if (!SameCheckValue(check.value, stored)) {
        throw EQDBInvalidPW(qdb_msg::kInvalidPassword);
      }
    } else {
      container.Seek(qdb_format::kTagSize, soFromBeginning);
    }
    const TDigest* cipher_key = key ? &key->value : nullptr;

    const std::int32_t data_length = ReadLength(container, file_name);
    state.DataWorkFile = TempFileName("QDB");
    if (state.DataWorkFile.empty()) RaiseNoWorkFile(file_name);
    {
      TFileStream work(state.DataWorkFile, fmCreate);
      CopySection(container, work, data_length, cipher_key);
      work.Close();
    }
    ExpectTag(container, qdb_format::kIndexTag, file_name);

    const std::int32_t index_length = ReadLength(container, file_name);
    state.IndexWorkFile = IndexWorkFileName(state.DataWorkFile);
    {
      TFileStream work(state.IndexWorkFile, fmCreate);
      CopySection(container, work, index_length, cipher_key);
      work.Close();
    }
  } catch (const platform::EPlatformFileError& e) {
    DiscardWorkFiles(state);
    RaisePlatformFileError(e, file_name);
  } catch (...) {
    DiscardWorkFiles(state);
    throw;
  }
}

std::string ConflictCopyName(const std::string& file_name) {
  const std::string folder = platform::ExtractFilePath(file_name);
  std::string name = platform::ExtractFileName(file_name);
  do {
    name = "1." + name;
  } while (NameTaken(folder + name));
  return folder + name;
}

void PackFile(TContainerState& state) {
  if (state.ReadOnly && state.ReadOnly()) return;

  const std::string original_name = state.FileName;
  if (ChangedOnDisk(state)) {
    bool ok = false;
    if (state.ConfirmOverwrite) state.ConfirmOverwrite(ok);
    if (!ok) state.FileName = ConflictCopyName(state.FileName);
  }

  const std::string temp_name = TempFileName("QDD");
  if (temp_name.empty()) RaiseNoWorkFile(state.FileName);
  try {
    TFileStream container(temp_name, fmCreate);
    WriteTag(container, qdb_format::kMagic);
    std::optional<TSecretDigest> key;
    // A protected file stays protected, also when its password is the empty one.
    if (state.Protected || !state.Password.empty()) {
      key.emplace();
      key->value = StringDigest(state.Password);
      const TDigest check = CheckValueOf(key->value);
      WriteTag(container, qdb_format::kPasswordTag);
      container.Write(check.data(), static_cast<std::int64_t>(check.size()));
    }
    const TDigest* cipher_key = key ? &key->value : nullptr;

    const auto copy_work_file = [&](const std::string& work_name, bool mend_length) {
      TFileStream work(work_name, fmOpenRead | fmShareExclusive);
      const std::int64_t size = work.Size();
      if (size > std::numeric_limits<std::int32_t>::max() - 1) RaiseCorrupt(state.FileName);
      const auto length = static_cast<std::int32_t>(size);
      // An unprotected data length equal to the password tag would read back as protected:
      // one more byte, covered by no entry, avoids it.
      const bool mend = mend_length && length == qdb_format::kPasswordTagAsLength;
      WriteLength(container, mend ? length + 1 : length);
      if (CopySection(work, container, length, cipher_key) != length) {
        RaiseCorrupt(state.FileName);
      }
      if (mend) {
        const std::uint8_t filler = 0;
        container.Write(&filler, 1);
      }
    };
    copy_work_file(state.DataWorkFile, cipher_key == nullptr);
    WriteTag(container, qdb_format::kIndexTag);
    copy_work_file(state.IndexWorkFile, false);

    // The temporary file was made private (0600); the rewritten file keeps the mode the
    // user's file had.
    container.Sync();
    container.Close();
    platform::CopyPermissions(original_name, temp_name);
    MoveOverFile(temp_name, state.FileName);
  } catch (const platform::EPlatformFileError& e) {
    if (!temp_name.empty()) platform::DeleteFile(temp_name);
    RaisePlatformFileError(e, state.FileName);
  } catch (...) {
    if (!temp_name.empty()) platform::DeleteFile(temp_name);
    throw;
  }
  RecordFileState(state);
}
