// Windows has no tmpfs to mount: the small file system is never there, and the tests that need
// a full drive, a read-only drive or a second file system skip themselves.
#include "tests/support/small_fs.h"

TSmallFileSystem::TSmallFileSystem(int) {}

TSmallFileSystem::TSmallFileSystem(int, const std::string&) {}

TSmallFileSystem::~TSmallFileSystem() = default;

bool TSmallFileSystem::RemountReadOnly() { return false; }
