// Whole-file reads and writes for the sample maker and the tests: a file's bytes in one string.
// Both raise std::runtime_error naming the path when the file cannot be read or written.
#pragma once

#include <string>

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
