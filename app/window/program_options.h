// The window program's own command-line options, --help (or -h) and --version, answered before
// any window opens so that they work without a display. Both views' programs (Qt on Linux, Win32
// on Windows) give the same texts: on Linux on stdout, on Windows in a message box (a windowed
// program has no console to print to). Other arguments are left to the toolkit.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The window program's name, as --version says it and its run records name it.
inline constexpr const char* kWindowProgram = "brevillon-transfer";

// The answer to the first --help, -h or --version among the arguments (the program's name
// first, as argv holds it); nullopt when none was given and the window is to open.
std::optional<std::string> WindowProgramAnswer(const std::vector<std::string>& arguments);
