/*
 * Replaces only the first placeholder, and a format without one is returned as given.
 */
#include "text/format_message.h"

std::string FormatMessage(std::string_view format, std::string_view arg,
                          std::string_view placeholder) {
  std::string text(format);
  const auto pos = text.find(placeholder);
  if (pos != std::string::npos) text.replace(pos, placeholder.size(), arg);
  return text;
}
