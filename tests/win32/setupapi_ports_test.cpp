// The SetupAPI port list as far as a machine without USB adapters shows it, and the latency
// timer's advice.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_names.h"
#include "serial/win32/present_ports.h"
#include "serial/win32/setupapi_ports.h"

namespace talpir::serial {
namespace {

// The table walks latencyAdvice across its threshold. No reading, 1 ms and 2 ms give an empty
// string, while 3 ms and 16 ms give advice. Any advice must name the port with its value, such as
// "COM5 is 16 ms", and say where in Device Manager to change it.
TEST(SetupApiPorts, LatencyAdviceAboveTwoMilliseconds) {
    const struct {
        std::optional<int> latency;
        bool advised;
    } cases[] = {{std::nullopt, false}, {1, false}, {2, false}, {3, true}, {16, true}};
    for (const auto& c : cases) {
        PortInfo port;
        port.name = "COM5";
        port.latencyTimerMs = c.latency;
        const std::string advice = latencyAdvice(port);
        // SCOPED_TRACE attaches the advice text to any failure below, so a failing case shows the
        // string it came from.
        SCOPED_TRACE(advice);
        EXPECT_EQ(!advice.empty(), c.advised);
        if (c.advised) {
            // *c.latency is read only for advised cases, and every advised row holds a value.
            EXPECT_NE(advice.find("COM5 is " + std::to_string(*c.latency) + " ms"),
                      std::string::npos);
            EXPECT_NE(advice.find("Device Manager"), std::string::npos);
            EXPECT_NE(advice.find("Port Settings, Advanced, Latency Timer (msec)"),
                      std::string::npos);
        }
    }
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A port only the registry's map knows (no device behind it, as Wine's COM ports) is listed
// by its name, among the others in order, each once.
TEST(SetupApiPorts, ListsThePortsOfTheRegistryMap) {
    HKEY key = nullptr;
    // The test writes its own entry into the SERIALCOMM map under HKLM, which needs the right to
    // open that key for writing. If this call creates the key, REG_OPTION_VOLATILE keeps it from
    // outliving a reboot.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t kValue[] = L"\\Device\\TalpirListTest";
    const wchar_t kPort[] = L"COM78";
    ASSERT_EQ(
        RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kPort), sizeof kPort),
        ERROR_SUCCESS);
    const std::vector<PortInfo> ports = listSerialPorts();
    // The value is removed right after listing and before any assertion, so a failed ASSERT below
    // does not leave it behind.
    RegDeleteValueW(key, kValue);
    RegCloseKey(key);

    const auto added = std::find_if(ports.begin(), ports.end(),
                                    [](const PortInfo& port) { return port.name == "COM78"; });
    ASSERT_NE(added, ports.end());
    EXPECT_EQ(added->systemLocation, "\\\\.\\COM78");
    // A port known only from the map carries no vendor id and an empty serial number.
    EXPECT_FALSE(added->vendorId);
    EXPECT_EQ(added->serialNumber, "");
    std::vector<std::string> names;
    // upper() folds case, so names differing only in case are treated as the same.
    std::vector<std::string> asWindowsCompares;  // "com5" is COM5
    for (const PortInfo& port : ports) {
        EXPECT_EQ(port.systemLocation, "\\\\.\\" + port.name);
        // rfind at position 0 tests a prefix: no listed name may start with LPT, in any case.
        EXPECT_NE(upper(port.name).rfind("LPT", 0), 0u) << port.name;
        names.push_back(port.name);
        asWindowsCompares.push_back(upper(port.name));
    }
    // Order is checked with portNameLess, not plain string order.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), portNameLess));
    // Sorting first lets adjacent_find catch any two names that are equal once folded, so each
    // port appears once.
    std::sort(asWindowsCompares.begin(), asWindowsCompares.end());
    EXPECT_EQ(std::adjacent_find(asWindowsCompares.begin(), asWindowsCompares.end()),
              asWindowsCompares.end());
}

}  // namespace
}  // namespace talpir::serial
