// The Win32 port's pieces that need no device: names, open failures, the registry's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <windows.h>

#include "serial/port_names.h"
#include "serial/port_provider.h"
#include "serial/win32/present_ports.h"
#include "serial/win32/win32_serial_port.h"

namespace talpir::serial {

using link::OpenFailure;
namespace {

// Each case pairs a name with the wide path win32DevicePath builds. A bare name gains the "\\.\"
// prefix. Names already starting with "\\.\" or "\\?\" pass through unchanged. A UTF-8 name comes
// out as the same characters in wide form behind the prefix.
TEST(Win32SerialPort, DevicePathOfAName) {
    const struct {
        const char* name;
        const wchar_t* path;
    } cases[] = {
        {"COM1", L"\\\\.\\COM1"},
        {"COM12", L"\\\\.\\COM12"},
        {"\\\\.\\COM3", L"\\\\.\\COM3"},
        {"\\\\?\\GLOBALROOT\\Device\\Serial0", L"\\\\?\\GLOBALROOT\\Device\\Serial0"},
        {"\xD0\x9F\xD0\xBE\xD1\x80\xD1\x82", L"\\\\.\\\u041F\u043E\u0440\u0442"},  // "Порт"
    };
    for (const auto& c : cases) {
        // Streaming the name labels which case failed.
        EXPECT_EQ(win32DevicePath(c.name), c.path) << c.name;
    }
}

// Two codes each fold into NotFound and into Busy, and a code the table doesn't single out, such
// as ERROR_GEN_FAILURE, falls to Other.
TEST(Win32SerialPort, OpenFailuresAreClassified) {
    const struct {
        DWORD code;
        OpenFailure failure;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, OpenFailure::NotFound},
        {ERROR_PATH_NOT_FOUND, OpenFailure::NotFound},
        {ERROR_ACCESS_DENIED, OpenFailure::Busy},
        {ERROR_SHARING_VIOLATION, OpenFailure::Busy},
        {ERROR_PRIVILEGE_NOT_HELD, OpenFailure::PermissionDenied},
        {ERROR_GEN_FAILURE, OpenFailure::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyOpenError(c.code), c.failure) << c.code;
    }
}

TEST(Win32SerialPort, MissingPortFailsToOpenWithTheReason) {
    Win32SerialPort port;
    // The test relies on COM231 being absent, so the open must fail with NotFound and a non-empty
    // message.
    const link::OpenResult opened = port.open("COM231");
    EXPECT_FALSE(opened);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(opened.failure, OpenFailure::NotFound);
    EXPECT_FALSE(opened.error.empty());
    // A closed port refuses everything without touching the system.
    std::uint8_t buffer[4];
    // A zero timeout keeps the read from waiting, so the test cannot hang here.
    EXPECT_FALSE(port.read(buffer, std::chrono::milliseconds(0)).ok);
    EXPECT_FALSE(port.write(buffer));
    EXPECT_FALSE(port.discardInput());
}

// A port a driver adds to the registry's map shows in the list and the provider's, in its place;
// the window offers COM1 to COM9 beside it.
TEST(PresentSerialPorts, ListsWhatTheRegistryMapHolds) {
    HKEY key = nullptr;
    // Writing under HKEY_LOCAL_MACHINE needs the rights to do so. REG_OPTION_VOLATILE keeps a key
    // this call creates from outliving a reboot.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t kValue[] = L"\\Device\\TalpirTest";
    const wchar_t kPort[] = L"COM77";
    // sizeof kPort counts the terminating wide null, which REG_SZ data includes.
    ASSERT_EQ(
        RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kPort), sizeof kPort),
        ERROR_SUCCESS);
    // Both lists are taken while the value exists, and the value is removed before any check runs.
    // A failing ASSERT below therefore cannot skip the cleanup.
    const std::vector<std::string> ports = presentSerialPorts();
    const std::vector<PortInfo> listed = makePortProvider()->listPorts();
    RegDeleteValueW(key, kValue);
    RegCloseKey(key);

    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM77"), ports.end());
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), portNameLess));
    // On a sorted list, adjacent_find finds any repeat, so each name must appear once.
    EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
    const auto com77 = std::find_if(listed.begin(), listed.end(),
                                    [](const PortInfo& port) { return port.name == "COM77"; });
    ASSERT_NE(com77, listed.end());
    EXPECT_EQ(com77->systemLocation, "\\\\.\\COM77");
    // Whatever the registry lists, COM1 to COM9 are added, and the merged list keeps portNameLess
    // order.
    const std::vector<std::string> offered = offeredPortNames(listed);
    for (const char* name : {"COM1", "COM9", "COM77"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
    }
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end(), portNameLess));
}

}  // namespace
}  // namespace talpir::serial
