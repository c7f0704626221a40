// A version-4 database whose Categories table cannot be read to its end: rows enough for many
// pages, the last of which (the table's last leaf, the last page written) is overwritten, so
// that the category query prepares and returns its first rows, then a step fails with
// "database disk image is malformed".
#pragma once

#include <string>

// Adds `rows` categories to the database at path and damages the table's last page.
void DamageCategoriesTail(const std::string& path, int rows = 400);
