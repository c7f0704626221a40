// Replays a fuzz target's saved inputs in an ordinary build: every regular file of every
// folder named on the command line goes once through LLVMFuzzerTestOneInput, in name order,
// each in a heap block of exactly its size so that a sanitizer sees any read past its end.
// A folder that does not exist is skipped (a target may have no regressions yet); running no
// input at all is a failure, so a misnamed corpus cannot pass unnoticed. A crash or sanitizer
// report ends the program abnormally after the name of the input that caused it was printed.
// Targets that write files write them under a temporary folder of the replay's own (TMPDIR),
// removed at the end, so that replays leave nothing behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool ReadInput(const std::filesystem::path& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A fresh folder, removed with everything in it when the replay ends.
struct TScratchFolder {
  std::string path = (std::filesystem::temp_directory_path() / "fuzz-replay-XXXXXX").string();
  bool made = ::mkdtemp(path.data()) != nullptr;
  ~TScratchFolder() {
    std::error_code ec;
    if (made) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const TScratchFolder scratch;
  if (!scratch.made) {
    std::perror("mkdtemp");
    return 1;
  }
  ::setenv("TMPDIR", scratch.path.c_str(), 1);
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path folder(argv[i]);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      std::printf("no folder %s, skipped\n", argv[i]);
      continue;
    }
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
      std::vector<char> bytes;
      if (!ReadInput(path, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      // A copy of exactly the input's size (at least one byte allocated, as libFuzzer does).
      auto block = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
      std::copy(bytes.begin(), bytes.end(), block.get());
      LLVMFuzzerTestOneInput(block.get(), bytes.size());
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
