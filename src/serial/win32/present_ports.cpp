// The present serial ports, from the registry map the serial drivers keep up to date.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "serial/win32/present_ports.h"

#include "serial/port_names.h"

#include "text/wide_text.h"

#include <algorithm>

namespace talpir::serial {

std::vector<std::string> presentSerialPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    // When the map cannot be opened for querying, the list comes back empty; there is then no key
    // to close.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return ports;
    }
    // Each value maps a driver's device (\Device\Serial0) to the port's name (COM1).
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        // The name length counts characters, but dataSize below counts bytes; a name or value too
        // long for these buffers fails the call and is skipped below.
        DWORD valueNameLength = static_cast<DWORD>(std::size(valueName));
        wchar_t data[256];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // Values of any type other than a plain string are skipped without ending the scan.
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        // The stored size may include the terminating null, so trailing nulls are trimmed: 10
        // bytes hold 5 characters, and "COM1" plus its null leaves 4.
        int length = static_cast<int>(dataSize / sizeof(wchar_t));
        while (length > 0 && data[length - 1] == L'\0') {
            --length;
        }
        if (length > 0) {
            ports.push_back(text::fromWide(std::wstring(data, static_cast<std::size_t>(length))));
        }
    }
    RegCloseKey(key);
    // Sorting brings equal names next to each other, so unique then drops only exact duplicates.
    std::sort(ports.begin(), ports.end(), portNameLess);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace talpir::serial
