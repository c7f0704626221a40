// The identity of a file apart from its name: what tells that the file found at a path is the
// same file as before, not another one put there since (a copy, a restored backup, another
// user's). POSIX: the device and inode numbers; Win32: the volume serial number and the file
// index. The identity stays while the file is written in place (as SQLite writes a database)
// and changes when another file takes the name. Beside it, the free space of the drive that
// holds a file or folder (through std::filesystem, the same on every system).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "dev:ino" (POSIX) or "volume:index" (Win32), in decimal; "" when the file cannot be examined.
std::string FileIdentity(const std::string& path);

// Free bytes for this user on the drive that holds path (a folder or a file); -1 when unknown.
std::int64_t FreeSpace(const std::string& path);

}  // namespace platform
