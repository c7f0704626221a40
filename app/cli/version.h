// The program's name and version, shown by --version and in the window's title bar tooltip.
#pragma once

inline constexpr const char* kProgramVersion = "1.0.0";
const char* ProgramName();
