// The terminal: whether a standard stream is a terminal, a prompt that reads a secret on the
// controlling terminal with echo off, and the first line of a secret kept in a file.
//
// ReadSecretLine restores the terminal's former state on every exit, also when SIGINT,
// SIGTERM, SIGHUP or SIGQUIT arrives during the prompt: the terminal is put back first, and
// the signal then has the effect it had before the prompt (the handler installed then, or the
// default). Secrets are never echoed, logged or kept longer than the caller keeps them.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class StandardStream { kInput, kOutput, kError };

bool IsTerminal(StandardStream stream);

// Writes prompt on the controlling terminal (/dev/tty; the console on Windows), reads one line
// with echo off and returns it without its line break. std::nullopt when the process has no
// terminal or echo cannot be switched off.
std::optional<std::string> ReadSecretLine(const std::string& prompt);

// The first line of the file at path, without its line break ("\n" or "\r\n"). Throws
// std::runtime_error "cannot read the password file PATH: REASON" when it cannot be read.
std::string ReadPasswordFile(const std::string& path);

// Makes standard output carry bytes exactly as written. On Windows the C runtime writes it in
// text mode, turning every LF into CR LF, which corrupts binary output; nothing to do on POSIX.
// Call before anything is written to it.
void UseBinaryStandardOutput();

}  // namespace platform
