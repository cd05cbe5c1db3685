// The settings file's form on POSIX systems: UTF-8, which holds every value.
#include "settings/settings_file.h"

namespace talpir::settings {

std::string decodeFile(const std::string& bytes, FileForm* form) {
    *form = FileForm::Native;
    return bytes;
}

std::string encodeFile(const std::string& text, FileForm) {
    return text;
}

}  // namespace talpir::settings
