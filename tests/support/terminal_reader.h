// Reading what a program under test writes on a pseudo-terminal.
#pragma once

#include <string>

// Appends what arrives on fd to seen until text occurs there `times` times (true), or until
// the other end closes or 30 s pass without output (false). An empty text, or times 0, reads
// until the other end closes, which counts as success.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int times = 1);
