// UTF-8 to UTF-16 and back: the controller speaks UTF-8, the W functions UTF-16.
#pragma once

#include <string>

namespace talpir::win32 {

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

}  // namespace talpir::win32
