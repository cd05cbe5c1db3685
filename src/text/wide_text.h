// Text between the byte encodings this program speaks (UTF-8, the ANSI code page) and the
// UTF-16 of the Windows W functions, and the system's words for an error. Windows only.
#pragma once

#include <string>

namespace talpir::text {

inline constexpr unsigned kUtf8 = 65001;  // CP_UTF8
inline constexpr unsigned kAnsi = 0;      // CP_ACP: the system's ANSI code page

// Characters that the code page cannot hold give the system's replacement; empty on failure.
std::wstring toWide(const std::string& text, unsigned codePage = kUtf8);
std::string fromWide(const std::wstring& wide, unsigned codePage = kUtf8);

// The system's words for an error code (GetLastError), UTF-8, without a trailing full stop.
std::string systemMessage(unsigned long code);

}  // namespace talpir::text
