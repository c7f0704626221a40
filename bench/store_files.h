// Large QDB files for the store benchmarks, written straight to disk in the format the store's
// own writer produces (plain container, items back to back from offset 0, main entries in
// descending key order, no index tail), so that files of a gigabyte need no memory of their size.
// Keys are "<prefix><number>" with the number zero-padded to 8 digits: ascending numbers are
// ascending keys under the store's comparison, and every key is distinct.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "qdb/qdb_format.h"

namespace bench_store {

inline std::string ItemKey(std::int64_t number, const char* prefix = "Clip") {
  char key[32];
  std::snprintf(key, sizeof key, "%s%08lld", prefix, static_cast<long long>(number));
  return key;
}

// Writes a container of `count` uncompressed items of `item_size` bytes each (pseudo-random
// bytes, so nothing downstream can shortcut runs). Returns the size of the index section.
inline std::int64_t WriteStoreFile(const std::string& path, std::int64_t count,
                                   std::int32_t item_size) {
  const std::int64_t data_length = count * item_size;
  if (data_length > INT32_MAX) throw std::invalid_argument("data section over 2 GB");
  TFileStream out(path, fmCreate);
  auto write = [&out](const void* bytes, std::int64_t n) {
    if (out.Write(bytes, n) != n) throw std::runtime_error("short write");
  };
  std::string head = qdb_format::TagBytes(qdb_format::kMagic);
  qdb_format::AppendInt32(head, static_cast<std::int32_t>(data_length));
  write(head.data(), static_cast<std::int64_t>(head.size()));

  std::vector<std::uint8_t> chunk(1 << 20);
  std::uint64_t x = 88172645463325252ull;
  for (std::int64_t left = data_length; left > 0;) {
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
    for (std::int64_t i = 0; i < n; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (int b = 0; b < 8 && i + b < n; ++b)
        chunk[i + b] = static_cast<std::uint8_t>(x >> (8 * b));
    }
    write(chunk.data(), n);
    left -= n;
  }

  std::string index;
  qdb_format::AppendInt32(index, static_cast<std::int32_t>(count));
  for (std::int64_t i = count - 1; i >= 0; --i) {
    index += ItemKey(i);
    index.push_back('\0');
    qdb_format::AppendInt32(index, static_cast<std::int32_t>(i * item_size));
    qdb_format::AppendInt32(index, item_size);
    qdb_format::AppendInt32(index, 0);
  }
  std::string tail = qdb_format::TagBytes(qdb_format::kIndexTag);
  qdb_format::AppendInt32(tail, static_cast<std::int32_t>(index.size()));
  write(tail.data(), static_cast<std::int64_t>(tail.size()));
  write(index.data(), static_cast<std::int64_t>(index.size()));
  out.Close();
  return static_cast<std::int64_t>(index.size());
}

}  // namespace bench_store
