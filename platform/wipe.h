// Wipe: overwrites secret bytes (passwords, key digests) before their memory is released, in a
// way the compiler may not drop as a dead store. The string form also empties the string.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

void Wipe(void* bytes, std::size_t count);
void Wipe(std::string& secret);

}  // namespace platform
