// Arbitrary bytes as a container: unpacking must either fail with a store error or give two
// work files whose index reads field by field without running off its buffer; a container
// that unpacks must pack and unpack again to the same work files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/protect/container.h"
#include "qdb/support/buffered_stream.h"

namespace {

std::string Slurp(const std::string& path) {
  TFileStream in(path, fmOpenRead);
  std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
  in.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

void ReadIndex(const std::string& path) {
  TBFStream index(path, fmOpenReadWrite | fmShareExclusive, -1);
  std::int32_t count = 0;
  if (!index.ReadInteger(count)) return;
  std::string key;
  std::int32_t field = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!index.ReadString(key)) return;
    if (key.size() > 255) __builtin_trap();
    for (int f = 0; f < 3; ++f) {
      if (!index.ReadInteger(field)) return;
    }
  }
  index.Finish();
}

void RemoveWorkFiles(TContainerState& state) {
  if (!state.DataWorkFile.empty()) platform::DeleteFile(state.DataWorkFile);
  if (!state.IndexWorkFile.empty()) platform::DeleteFile(state.IndexWorkFile);
  state.DataWorkFile.clear();
  state.IndexWorkFile.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = platform::TempFolder() + "fuzz-container.qdb";
  {
    TFileStream out(path, fmCreate);
    out.Write(data, static_cast<std::int64_t>(size));
  }
  TContainerState state;
  state.FileName = path;
  state.DemandPassword = [](std::string& password) { password = "fuzz"; };
  try {
    UnpackFile(state);
  } catch (const EQDBError&) {
    if (!state.DataWorkFile.empty() || !state.IndexWorkFile.empty()) __builtin_trap();
    return 0;
  }
  const std::string data_section = Slurp(state.DataWorkFile);
  const std::string index_section = Slurp(state.IndexWorkFile);
  ReadIndex(state.IndexWorkFile);

  PackFile(state);
  RemoveWorkFiles(state);
  UnpackFile(state);
  if (Slurp(state.DataWorkFile) != data_section) __builtin_trap();
  if (Slurp(state.IndexWorkFile) != index_section) __builtin_trap();
  RemoveWorkFiles(state);
  ForgetPassword(state);
  return 0;
}
