// brevillon-make-sample: writes a sample data set for trying the two front ends.
//   brevillon-make-sample [--clips N [--payload-size BYTES] | --password TEXT] DIR
// DIR/v3 receives the four QDB files (a fixed dozen clips, or N generated ones with payloads
// of BYTES bytes, 1024 by default; the dozen protected with a password, to try the password
// question; the password is typed in UTF-8 and protects the files with its Windows-1252 bytes, as
// version 3 does) and DIR/v4/brevillon.db3 a version-4 database with three categories.
// Exit status: 0 written, 1 a failure (nothing is overwritten), 2 a usage error.

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/sample/sample_data.h"
#include "app/v4/target_database.h"
#include "platform/files.h"
#include "platform/program_arguments.h"
#include "qdb/store_passwords.h"

namespace {

constexpr const char* kUsage =
    "Usage: brevillon-make-sample [--clips N [--payload-size BYTES] | --password TEXT] DIR\n";

std::optional<long> Positive(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return {};
  return value;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "brevillon-make-sample: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int raw_argc, char** raw_argv) {
  platform::TProgramArguments arguments(raw_argc, raw_argv);
  const int argc = arguments.Count();
  char** const argv = arguments.Values();
  std::optional<long> clips;
  long payload_size = 1024;
  std::optional<std::string> folder;
  std::string password;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::printf("%s", kUsage);
      std::printf(
          "Writes DIR/v3 (brevillon.qdb, clipdata.qdb, hotkeys.qdb, notes.qdb) and\n"
          "DIR/v4/brevillon.db3 (categories General, Work and Snippets, ids 1 to 3). Without\n"
          "--clips the clips are a fixed dozen; with it, N generated clips with text payloads.\n"
          "--password protects the dozen's four version-3 files with that password.\n");
      return 0;
    }
    if (arg == "--clips" || arg == "--payload-size") {
      if (i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
      const std::optional<long> value = Positive(argv[++i]);
      if (!value || *value > 1000000) {
        return Usage(std::string(arg) + " expects a count from 1 to 1000000, not \"" + argv[i] +
                     "\"");
      }
      if (arg == "--clips") {
        clips = value;
      } else {
        payload_size = *value;
      }
    } else if (arg == "--password") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--password needs a text");
      // Protected as version 3 protects: with the password's Windows-1252 bytes.
      try {
        password = PasswordBytes(argv[++i]);
      } catch (const EPasswordText& refusal) {
        return Usage(refusal.what());
      }
    } else if (arg.starts_with("-")) {
      return Usage("unknown option " + std::string(arg));
    } else if (folder) {
      return Usage("give only one folder (\"" + *folder + "\" and \"" + std::string(arg) +
                   "\" were given)");
    } else {
      folder = std::string(arg);
    }
  }
  if (!folder) return Usage("missing folder");
  if (clips && !password.empty()) return Usage("--password goes with the fixed dozen only");
  try {
    if (clips) {
      WriteGeneratedSample(*folder, static_cast<int>(*clips),
                           static_cast<std::size_t>(payload_size));
    } else {
      WriteSample(*folder, SampleClips(), password);
    }
  } catch (const std::filesystem::filesystem_error& e) {
    // The library's text alone ("filesystem error: ...") names neither the folder in plain
    // words nor what to do.
    const std::string path = e.path1().empty() ? *folder : e.path1().string();
    std::fprintf(stderr,
                 "brevillon-make-sample: cannot write the sample into %s (at %s): %s. Nothing "
                 "was overwritten. Name a new folder in a place you can write, then try again.\n",
                 platform::ExpandFileName(*folder).c_str(), platform::ExpandFileName(path).c_str(),
                 e.code().message().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brevillon-make-sample: cannot write the sample into %s: %s\n",
                 platform::ExpandFileName(*folder).c_str(), e.what());
    return 1;
  }
  std::printf("Wrote %s and %s\n", SampleV3Folder(*folder).c_str(),
              TargetDatabasePath(SampleV4Folder(*folder)).c_str());
  return 0;
}
