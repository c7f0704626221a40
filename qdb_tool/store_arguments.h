// The arguments of the qdb-tool subcommands that read a QDB file: "[--password-file PATH]"
// then a fixed list of operands ("FILE", "FILE KEY"), each required, "--" ending the options.
// AddStoreArguments declares them on the subcommand's CLI11 command; the values are filled in
// by the parse, in the object it returns. Each option may be given once; an empty PATH is
// refused.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qdb_tool {

inline constexpr const char* kPasswordFileNeedsName = "--password-file needs a file name";

struct StoreArguments {
  std::optional<std::string> password_file;
  std::vector<std::string> operands;  // in the order of the names given
};

std::shared_ptr<StoreArguments> AddStoreArguments(CLI::App& command,
                                                  std::initializer_list<const char*> operands);

}  // namespace qdb_tool
