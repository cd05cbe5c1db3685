// The settings file's forms on Windows: the ANSI code page as the original program wrote it,
// UTF-16LE with its mark (as the system's profile functions read it) once a value needs more,
// and UTF-8 with its mark, which an editor may have saved.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "settings/settings_file.h"
#include "text/wide_text.h"

namespace talpir::settings {

namespace {

constexpr char kUtf16Mark[] = "\xFF\xFE";
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

}  // namespace

std::string decodeFile(const std::string& bytes, FileForm* form) {
    if (bytes.starts_with(kUtf16Mark)) {
        *form = FileForm::Utf16;
        std::wstring wide((bytes.size() - 2) / 2, L'\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        }
        return text::fromWide(wide);
    }
    if (bytes.starts_with(kUtf8Mark)) {
        *form = FileForm::Utf8;
        return bytes.substr(3);
    }
    *form = FileForm::Native;
    return bytes;
}

std::string encodeFile(const std::string& text, FileForm form) {
    switch (form) {
        case FileForm::Native:
            break;
        case FileForm::Utf8:
            return kUtf8Mark + text;
        case FileForm::Utf16: {
            std::string bytes = kUtf16Mark;
            for (const wchar_t c : text::toWide(text)) {
                bytes += static_cast<char>(c & 0xFF);
                bytes += static_cast<char>((c >> 8) & 0xFF);
            }
            return bytes;
        }
    }
    return text;
}

}  // namespace talpir::settings
