// The QDB container layout: the magic, the optional password block, the data section, the
// index tag and the index section, all integers signed 32-bit little-endian.
// Callers may rely on: the constants below being the exact on-disk bytes; the little-endian
// helpers being the only place where fields are encoded or decoded; IsTag accepting exactly
// the three letters followed by a zero byte; WriteEmptyFile producing the 21-byte empty
// container (never protected) or raising EQDBFileError through RaiseFileError, with no
// partial file left behind.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdb_format {

// A tag is three capital letters and a zero byte.
constexpr std::size_t kTagSize = 4;
inline constexpr char kMagic[] = "QDB";
inline constexpr char kPasswordTag[] = "QPW";
inline constexpr char kIndexTag[] = "QIX";

// The password block: "QPW", a zero byte and the 20-byte check value.
constexpr std::size_t kCheckValueSize = 20;

// "QPW" and its zero byte read as a little-endian length: an unprotected container whose data
// section has exactly this length would read as protected.
constexpr std::int32_t kPasswordTagAsLength = 0x00575051;  // 5,722,193

// Offset of the data section in an unprotected container (after the magic and D).
constexpr std::int64_t kPlainDataOffset = 8;

// Flag bits of an index entry (TIndex::FFlags); bits 2..31 carry no meaning and are kept as
// read.
constexpr std::uint32_t kFlagSystem = 1u << 0;      // belongs to the system index
constexpr std::uint32_t kFlagCompressed = 1u << 1;  // stored bytes are compressed

constexpr std::size_t kMaxKeyLength = 255;

// The new empty container: magic, D = 0, index tag, X = 5, N = 0 and one tail byte.
inline constexpr std::array<std::uint8_t, 21> kEmptyFile = {
    0x51, 0x44, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51, 0x49, 0x58,
    0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Little-endian 32-bit fields; `bytes` needs 4 readable (or writable) bytes.
std::int32_t GetInt32(const void* bytes);
void PutInt32(void* bytes, std::int32_t value);
void AppendInt32(std::string& out, std::int32_t value);

// Tag check: the four bytes, read as a zero-terminated text, equal `letters` (three letters).
// Fewer than four bytes never form a tag.
bool IsTag(const void* bytes, std::size_t count, const char* letters);
bool IsTag(std::string_view bytes, const char* letters);
// The four bytes of a tag: its letters and a zero byte.
std::string TagBytes(const char* letters);

// Creates `file_name`, which must not exist yet, as the 21-byte empty container (a file that
// appeared meanwhile is never truncated: the creation fails instead). Failures raise EQDBFileError
// through RaiseFileError with the code of the operating system's reason and `file_name`; a file
// that could be created but not completely written is removed again.
void WriteEmptyFile(const std::string& file_name);

}  // namespace qdb_format
