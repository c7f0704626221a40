// Windows-1252, the single-byte text of version 3, against the UTF-8 the programs speak: the
// character of each byte and the byte of each character, and a strict UTF-8 decoder. Bytes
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

// Decodes the well-formed UTF-8 sequence at text[at] and moves at past it; nullopt (at
// unchanged) for an ill-formed one: a bad lead or continuation byte, a cut sequence, an
// overlong form, a surrogate or a value above U+10FFFF.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at);

bool IsUtf8(std::string_view text);

// Windows-1252 bytes as UTF-8 text.
std::string Windows1252ToUtf8(std::string_view bytes);
