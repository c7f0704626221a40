/*
 * Defines the program's name, returned as a string literal.
 */
#include "app/cli/version.h"

const char* ProgramName() { return "brevillon-transfer"; }
