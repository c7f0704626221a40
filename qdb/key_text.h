// How a key is written in a message or a listing, the one spelling of every program (the
// transfer's messages and qdb-tool alike): printable ASCII as it is, '\' doubled, every other
// byte (the single quote included) as \xhh in lower-case hex. The result is what bash's $'...'
// turns back into the key's bytes, and it holds no quote, so QuotedKey can wrap it in two.
#pragma once

#include <string>
#include <string_view>

std::string EscapeKey(std::string_view key);

// EscapeKey(key) in single quotes.
std::string QuotedKey(std::string_view key);
