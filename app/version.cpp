/*
 * Gives the program's fixed name as a C string.
 */
#include "app/version.h"

const char* ProgramName() { return "brevillon-transfer"; }
