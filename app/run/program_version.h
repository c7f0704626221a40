// The program's version, the one text both front ends take it from: --version, the "Program"
// line of every run record, the window's records. The Windows programs' version resources
// carry the project's version from CMake, which is the same number.
#pragma once

#include <string>

inline constexpr const char* kProgramVersion = "1.0.0";

// "PROGRAM VERSION", as --version prints it and a record names the program that kept it.
inline std::string ProgramAndVersion(const char* program) {
  return std::string(program) + " " + kProgramVersion;
}
