/*
 * Opens a QDB store for the tool's read-only commands: a name without an extension gets .QDB, a
 * missing file is refused instead of created, and the password comes from a file or, when the
 * store asks for it, from the terminal. The password read from a file is wiped when OpenStore
 * returns or throws. EscapeKey makes keys printable for output.
 */
#include "qdb/tool/store_access.h"

#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/wipe.h"
#include "qdb/errors.h"

namespace qdb_tool {
namespace {

[[noreturn]] void NoTerminal(const std::string& file_name) {
  throw std::runtime_error(file_name +
                           " is password-protected and there is no terminal to ask for its "
                           "password; give it with --password-file PATH");
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) { return platform::ReadPasswordFile(path); }

std::string AskPasswordOnTerminal(const std::string& file_name) {
  std::optional<std::string> password =
      platform::ReadSecretLine("Password for " + file_name + ": ");
  if (!password) NoTerminal(file_name);
  return std::move(*password);
}

std::string StoreFileName(const std::string& file) {
  // A dot counts as an extension only after the last separator, so dir.v2/store gets .QDB while
  // store.db is kept.
  const auto separator = file.rfind(platform::kPathSeparator);
  const auto dot = file.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (separator == std::string::npos || dot > separator);
  return has_extension ? file : file + ".QDB";
}

std::unique_ptr<TQDB> OpenStore(const std::string& file,
                                const std::optional<std::string>& password_file) {
  std::string password;
  if (password_file) password = ReadPasswordFile(*password_file);
  // The destructor wipes the password on every exit, including exceptions from FileExists or
  // SetFileName.
  struct WipeOnExit {
    std::string& secret;
    ~WipeOnExit() { platform::Wipe(secret); }
  } wipe{password};

  const std::string name = StoreFileName(file);
  // The store creates a missing file; an inspection tool must not.
  if (!platform::FileExists(name)) {
    throw EQDBFileError(FormatMessage(qdb_msg::kFileNotFound, name));
  }
  auto store = std::make_unique<TQDB>();
  store->SetReadOnly(true);
  store->SetCacheSize(0);  // every item is read once; copies would only cost time
  // Needed only while SetFileName opens the file; it captures locals by reference, so it is
  // cleared before they go away.
  store->OnDemandPassword = [&](TQDB&, std::string& given) {
    given = password_file ? password : AskPasswordOnTerminal(name);
  };
  store->SetFileName(name);
  store->OnDemandPassword = nullptr;
  return store;
}

void CloseStore(TQDB& store) { store.SetFileName(""); }

std::string EscapeKey(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    // Backslashes are doubled so a literal backslash never reads as the start of an escape; byte
    // 0x0A becomes \x0a.
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

}  // namespace qdb_tool
