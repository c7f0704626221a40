// What a version-4 database that cannot be used means for the user, said in one place for the
// category list, the check before writing and the writing: the database by its full path,
// what it turned out to be (a file it cannot read, an empty file, a file of another kind, an
// SQLite database without the tables Brevillon 4 keeps, a path longer than the engine takes),
// the engine's own words after that, that nothing was written, and what to do.
#pragma once

#include <cstddef>
#include <string>

// The longest path the engine opens (its limit for a database's full path).
inline constexpr std::size_t kDatabasePathLimit = 512;

// What the file at path is, when that explains a failure ("is an empty file, not a Brevillon 4
// database"); "" when it looks like an SQLite database of the right kind.
std::string DatabaseProblem(const std::string& path);

// "The database PATH PROBLEM (ENGINE). Nothing was written. NEXT STEP." engine is the
// engine's failure ("SQLite Error 1 - no such table: Blobs"), or "" when there is none. With
// engine_first the engine's text stands first, as the failure's own message, and the rest
// follows it: "ENGINE: the database PATH PROBLEM. Nothing was written. NEXT STEP."
std::string DatabaseFaultText(const std::string& path, const std::string& engine,
                              bool engine_first = false);
