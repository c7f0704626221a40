/*
 * Copies argv into owned texts, with null-terminated pointers into them for Values.
 */
#include "platform/program_arguments.h"

namespace platform {

TProgramArguments::TProgramArguments(int argc, char** argv) : texts_(argv, argv + argc) {
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

}  // namespace platform
