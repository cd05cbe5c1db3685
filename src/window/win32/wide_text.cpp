// UTF-8 and UTF-16 conversions through the system's own tables.
#include "window/win32/wide_text.h"

#include "window/win32/windows_api.h"

namespace talpir::win32 {

// Two passes: the first call, with no buffer, returns the UTF-16 length and the second fills a
// string of exactly that length; an empty input or a failed conversion gives an empty string.
std::wstring toWide(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    // The length is passed explicitly, so no terminating null is counted or written.
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

// Same two-pass sizing as toWide, in the other direction.
std::string toUtf8(const std::wstring& wide) {
    const int length = static_cast<int>(wide.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace talpir::win32
