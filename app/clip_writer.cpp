#include "app/clip_writer.h"

#include "app/target_database.h"

std::int64_t TStatementWriter::WriteRow(const TClipRow& row) { return database_.InsertClip(row); }

std::int64_t TStatementWriter::WritePayload(const std::uint8_t* data, std::size_t size,
                                            std::int64_t clip_id) {
  return database_.InsertPayload(data, size, clip_id);
}
