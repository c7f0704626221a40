// Temporary files of the store: TempFileName makes a new, empty, uniquely named file in the
// process's private temporary folder from a three-letter prefix ("QDB", "QDD", "QDT") and
// returns its full path, or "" when none could be made. MoveOverFile puts a finished file in
// the place of another: the target holds either its former or its complete new content at
// every moment; failures throw platform::EPlatformFileError with the target unchanged.
#pragma once

#include <string>

std::string TempFileName(const std::string& prefix);
void MoveOverFile(const std::string& source, const std::string& target);
