// The process's private folder for temporary files: made once with mkdtemp under $TMPDIR
// (or /tmp), mode 0700, and removed at exit when it is empty.
// CreateTempFile makes a new, empty, uniquely named file in it (O_EXCL, O_NOFOLLOW, mode
// 0600) whose name is the prefix, six hexadecimal digits and ".tmp", and returns its full
// path; it returns "" when no file could be made.
#pragma once

#include <string>

namespace platform {

// Full path of the private folder, ending in the separator; "" when it cannot be made.
std::string TempFolder();
std::string CreateTempFile(const std::string& prefix);

}  // namespace platform
