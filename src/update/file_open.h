// Opening a file named by a UTF-8 path, whatever the platform's own encoding of names.
#pragma once

#include <cstdio>
#include <string>

namespace talpir::update {

// std::fopen for a UTF-8 path: mode as fopen's ("rb", "wb", "ab", ...). Null (with errno set)
// when the file cannot be opened. For update files, logs and anything else the operator names.
// One source file per platform.
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// Opens utf8Path for reading in binary mode, only when it is a regular file: a FIFO, a device
// or a folder is refused without blocking, error saying what it is ("not a regular file (a
// FIFO)"). Null with error set to the system's reason otherwise.
std::FILE* openForReading(const std::string& utf8Path, std::string* error);

}  // namespace talpir::update
