// UTF-16 conversions through the system's own tables, and its error texts.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "text/wide_text.h"

namespace talpir::text {

std::wstring toWide(const std::string& text, unsigned codePage) {
    const int length = static_cast<int>(text.size());
    // A first call with no buffer only measures; the explicit length keeps the terminating null
    // out of the count, and empty or unconvertible input gives 0.
    const int size = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), size);
    return wide;
}

std::string fromWide(const std::wstring& wide, unsigned codePage) {
    const int length = static_cast<int>(wide.size());
    // Same measure-then-fill pattern as toWide.
    const int size =
        WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // ALLOCATE_BUFFER makes the system allocate the text and store its address through text, hence
    // the pointer cast and the LocalFree below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    LocalFree(text);
    // Strips the system text's line end, blanks and final full stop: "Access is denied.\r\n"
    // becomes "Access is denied".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    // When the system has no text for the code, the result is, for example, "system error 5".
    return message.empty() ? "system error " + std::to_string(code) : fromWide(message);
}

}  // namespace talpir::text
