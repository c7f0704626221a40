// Every main item of a QDB file by key, read through a read-only TQDB (which leaves the file
// untouched). Throws the store's failure when the file cannot be read.
#pragma once

#include <map>
#include <string>

using TItemMap = std::map<std::string, std::string>;

TItemMap ReadAllItems(const std::string& path);
