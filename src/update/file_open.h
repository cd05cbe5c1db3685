// Opening a file named by a UTF-8 path, whatever the platform's own encoding of names.
#pragma once

#include <cstdio>
#include <string>

namespace talpir::update {

// Opens utf8Path for reading in binary mode; null (with errno set) when it cannot be opened.
// One source file per platform.
std::FILE* openForReading(const std::string& utf8Path);

}  // namespace talpir::update
