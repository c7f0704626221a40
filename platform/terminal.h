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
// terminal or echo cannot be switched off. When the input ends before a line break (Ctrl+D at
// the start of a line; Ctrl+Z then Enter on Windows), *ended (when given) is set: the user
// typed no answer at all, which is not an empty one.
std::optional<std::string> ReadSecretLine(const std::string& prompt, bool* ended = nullptr);

// The first line of the file at path, without its line break ("\n" or "\r\n") and without a
// UTF-8 byte-order mark at its start. Throws std::runtime_error "cannot read the password file
// PATH: REASON" when it cannot be read, and "the password file PATH is UTF-16 text ..." for a
// file that starts with a UTF-16 byte-order mark (its bytes would be taken for another
// password).
std::string ReadPasswordFile(const std::string& path);

// Makes standard output carry bytes exactly as written. On Windows the C runtime writes it in
// text mode, turning every LF into CR LF, which corrupts binary output; nothing to do on POSIX.
// Call before anything is written to it.
void UseBinaryStandardOutput();

}  // namespace platform
