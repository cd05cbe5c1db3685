// The ASCII text helpers the selectors and id parsers share: ids and serial numbers are ASCII,
// and Windows writes them in upper case.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talpir::serial::ascii {

inline constexpr std::size_t kMaxIdDigits = 4;  // a USB id is 16 bits

inline char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalNoCase(text.substr(0, prefix.size()), prefix);
}

// A USB id: 1 to 4 hexadecimal digits, nothing else (no sign, no "0x").
inline std::optional<std::uint16_t> parseId(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdDigits) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        const char l = lower(c);
        unsigned digit = 0;
        if (l >= '0' && l <= '9') {
            digit = static_cast<unsigned>(l - '0');
        } else if (l >= 'a' && l <= 'f') {
            digit = static_cast<unsigned>(l - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace talpir::serial::ascii
