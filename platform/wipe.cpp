/*
 * Zeroes bytes through a volatile pointer, so no store is dropped; the string form also clears.
 */
#include "platform/wipe.h"

#include <cstdint>

namespace platform {

void Wipe(void* bytes, std::size_t count) {
  auto* p = static_cast<volatile std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

void Wipe(std::string& secret) {
  Wipe(secret.data(), secret.size());
  secret.clear();
}

}  // namespace platform
