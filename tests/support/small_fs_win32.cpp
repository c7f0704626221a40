// Windows has no tmpfs to mount: the small drive is never there, and the tests that need a
// full drive skip themselves.
#include "tests/support/small_fs.h"

TSmallFileSystem::TSmallFileSystem(int) {}

TSmallFileSystem::~TSmallFileSystem() = default;
