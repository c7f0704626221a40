/*
 * Encodes and decodes the container's signed 32-bit fields byte by byte in little-endian order,
 * checks and builds four-byte tags, and writes the empty container to a new file. AppendInt32
 * builds on PutInt32, and the string_view IsTag forwards to the pointer form.
 */
#include "qdb/qdb_format.h"

#include <cstring>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "qdb/errors.h"

namespace qdb_format {

std::int32_t GetInt32(const void* bytes) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // Building the value from unsigned bytes does not depend on host byte order: FE FF FF FF gives
  // 0xFFFFFFFE, which the final cast makes -2.
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 |
                          static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

void PutInt32(void* bytes, std::int32_t value) {
  auto* p = static_cast<std::uint8_t*>(bytes);
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void AppendInt32(std::string& out, std::int32_t value) {
  char bytes[4];
  PutInt32(bytes, value);
  out.append(bytes, sizeof bytes);
}

bool IsTag(const void* bytes, std::size_t count, const char* letters) {
  if (count < kTagSize) return false;
  const auto* p = static_cast<const char*>(bytes);
  // Bytes after the fourth are not examined, so a longer buffer that starts with a tag still
  // matches.
  return std::memcmp(p, letters, 3) == 0 && p[3] == '\0';
}

bool IsTag(std::string_view bytes, const char* letters) {
  return IsTag(bytes.data(), bytes.size(), letters);
}

std::string TagBytes(const char* letters) { return std::string(letters, 3) + '\0'; }

void WriteEmptyFile(const std::string& file_name) {
  bool created = false;
  try {
    TFileStream file(file_name, fmCreateNew);
    // Set only once the new file exists, so a failed creation never deletes a file that was not
    // made here.
    created = true;
    file.Write(kEmptyFile.data(), static_cast<std::int64_t>(kEmptyFile.size()));
    file.Close();
  } catch (const platform::EPlatformFileError& e) {
    if (created) platform::DeleteFile(file_name);
    RaisePlatformFileError(e, file_name);
  }
}

}  // namespace qdb_format
