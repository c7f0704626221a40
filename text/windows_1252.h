// Windows-1252, the single-byte text of version 3, against the UTF-8 the programs speak
// (platform/utf8.h): the character of each byte and the byte of each character. Bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows-1252 leaves undefined, stand for the control
// characters of the same value, as Windows converts them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The character a Windows-1252 byte stands for.
char32_t Windows1252Char(unsigned char byte);

// The Windows-1252 byte of a character, or nullopt when it has none.
std::optional<unsigned char> Windows1252Byte(char32_t c);

// Windows-1252 bytes as UTF-8 text.
std::string Windows1252ToUtf8(std::string_view bytes);
