/*
 * Declares --password-file and the required operands on a CLI11 subcommand, binding each to a
 * field of one shared StoreArguments that the parse fills and the runner closure keeps alive.
 */
#include "qdb_tool/store_arguments.h"

#include <CLI/CLI.hpp>

namespace qdb_tool {

std::shared_ptr<StoreArguments> AddStoreArguments(CLI::App& command,
                                                  std::initializer_list<const char*> operands) {
  auto parsed = std::make_shared<StoreArguments>();
  // Sized first because add_option keeps references to each element; growing the vector afterwards
  // would leave them dangling.
  parsed->operands.resize(operands.size());
  command
      .add_option("--password-file", parsed->password_file,
                  "read the password of a protected file from the first line of PATH")
      ->type_name("PATH")
      ->check([](const std::string& path) {
        return path.empty() ? std::string(kPasswordFileNeedsName) : std::string();
      });
  std::size_t i = 0;
  for (const char* name : operands) {
    command.add_option(name, parsed->operands[i++])->required();
  }
  return parsed;
}

}  // namespace qdb_tool
