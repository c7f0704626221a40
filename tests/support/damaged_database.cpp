/*
 * Adds categories with zero-padded 100-digit names through SQL, then overwrites the first 16 bytes
 * of the file's last page.
 */
#include "tests/support/damaged_database.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "app/sample/sample_v4.h"

void DamageCategoriesTail(const std::string& path, int rows) {
  ExecSampleSql(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(rows) +
                          ") INSERT INTO Categories (CATNAME) SELECT printf('%0100d', i) FROM n;");
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char size_bytes[2] = {};
  file.seekg(16);
  file.read(reinterpret_cast<char*>(size_bytes), 2);
  // The page size is stored big-endian at header offset 16, and the stored value 1 means 65536,
  // which 16 bits cannot hold.
  std::uint32_t page_size = (size_bytes[0] << 8) | size_bytes[1];
  if (page_size == 1) page_size = 65536;
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  // The page's type byte and header become bytes no page has.
  file.seekp(length - page_size);
  // The seek to length minus page_size lands on the start of the last page, since the file is made
  // of whole pages.
  const std::string garbage(16, '\xFF');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}
