// Every main item of a QDB file by key, read through a read-only TQDB (which leaves the file
// untouched), and the deletion of one item. Both throw the store's failure when the file
// cannot be read.
#pragma once

#include <map>
#include <string>

using TItemMap = std::map<std::string, std::string>;

TItemMap ReadAllItems(const std::string& path);

// Opens path, deletes the main item with key (false when there is none) and closes the store:
// the close rewrites the file.
bool DeleteItem(const std::string& path, const std::string& key);
