// Opening a file on POSIX systems: names are bytes, and UTF-8 ones are given as they are.
#include "update/file_open.h"

namespace talpir::update {

std::FILE* openFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}

}  // namespace talpir::update
