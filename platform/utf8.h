// UTF-8, the text every program of ours speaks: one encoder and one strict decoder, for the
// settings file's escapes and for the conversions to and from version 3's single-byte text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Appends the UTF-8 form of the character c (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// Decodes the well-formed UTF-8 sequence at text[at] and moves at past it; nullopt (at
// unchanged) for an ill-formed one: a bad lead or continuation byte, a cut sequence, an
// overlong form, a surrogate or a value above U+10FFFF.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at);

bool IsUtf8(std::string_view text);
