// Running a program under test on a pseudo-terminal and reading what it writes there (POSIX).
#pragma once

#include <string>
#include <vector>

// Appends what arrives on fd to seen until text occurs there `times` times (true), or until
// the other end closes or 30 s pass without output (false). An empty text, or times 0, reads
// until the other end closes, which counts as success.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int times = 1);

// Starts args (the program's path first) on a new pseudo-terminal, which becomes its
// controlling terminal; its standard input reads /dev/null and its standard output goes to the
// file stdout_path, so that only the terminal can answer a prompt. Returns the process id and
// sets master to the terminal's other end; -1 when no pseudo-terminal is available.
int StartOnTerminal(const std::vector<std::string>& args, const std::string& stdout_path,
                    int& master);

// Waits for the process and returns its exit status (-1 when it did not exit normally).
int WaitForExit(int pid);
