// FormatMessage: the one formatter of the system's messages, used by the store, the database
// access and the front ends alike. A message is a fixed text with one placeholder ("%s", or
// another the caller names, such as "%d") that the caller's argument takes the place of.
#pragma once

#include <string>
#include <string_view>

// Replaces the first placeholder ("%s" unless another is named) of format with arg; a format
// without it is returned as it is.
std::string FormatMessage(std::string_view format, std::string_view arg = {},
                          std::string_view placeholder = "%s");
