// The present serial ports, from the registry map the serial drivers keep up to date.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "serial/win32/present_ports.h"

#include "text/wide_text.h"

#include <algorithm>
#include <cctype>

namespace talpir::link {

namespace {

// The name without its trailing digits, and the number they make (-1 when none).
std::pair<std::string, long> splitNumber(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) {
        --digits;
    }
    const std::string tail = name.substr(digits);
    const long number = tail.empty() || tail.size() > 9 ? -1 : std::stol(tail);
    return {name.substr(0, digits), number};
}

}  // namespace

bool portNameLess(const std::string& a, const std::string& b) {
    const auto [prefixA, numberA] = splitNumber(a);
    const auto [prefixB, numberB] = splitNumber(b);
    if (prefixA != prefixB || numberA == numberB) {
        return a < b;
    }
    return numberA < numberB;
}

std::vector<std::string> presentSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return ports;
    }
    // Each value maps a driver's device (\Device\Serial0) to the port's name (COM1).
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = static_cast<DWORD>(std::size(valueName));
        wchar_t data[256];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        int length = static_cast<int>(dataSize / sizeof(wchar_t));
        while (length > 0 && data[length - 1] == L'\0') {
            --length;
        }
        if (length > 0) {
            ports.push_back(text::fromWide(std::wstring(data, static_cast<std::size_t>(length))));
        }
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), portNameLess);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace talpir::link
