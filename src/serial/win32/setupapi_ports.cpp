// The port list from SetupAPI and the configuration manager, merged with the registry's map.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include "serial/win32/setupapi_ports.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <optional>
#include <set>

#include "serial/port_names.h"
#include "serial/win32/present_ports.h"
#include "serial/windows_device_id.h"
#include "text/wide_text.h"

namespace talpir::serial {

namespace {

// The Ports (COM & LPT) device class, and the interface a COM port driver offers.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// REG_MULTI_SZ: strings one after another, each ended by a null, the list by another.
std::vector<std::wstring> splitMulti(const std::vector<wchar_t>& data) {
    std::vector<std::wstring> strings;
    auto at = data.begin();
    while (at != data.end() && *at != L'\0') {
        const auto end = std::find(at, data.end(), L'\0');
        strings.emplace_back(at, end);
        at = end == data.end() ? end : end + 1;
    }
    return strings;
}

std::wstring firstString(const std::vector<wchar_t>& data) {
    const std::vector<std::wstring> strings = splitMulti(data);
    return strings.empty() ? std::wstring() : strings.front();
}

// A registry property of the device, as wide characters (with its nulls); empty when missing.
std::vector<wchar_t> deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(
            set, &device, property, nullptr, reinterpret_cast<BYTE*>(data.data()),
            static_cast<DWORD>(data.size() * sizeof(wchar_t)), nullptr)) {
        return {};
    }
    return data;
}

// The same for a device node known by its handle (a parent); CM_DRP_x is SPDRP_x + 1.
std::vector<wchar_t> nodeProperty(DEVINST node, ULONG property) {
    ULONG size = 0;
    CM_Get_DevNode_Registry_PropertyW(node, property + 1, nullptr, nullptr, &size, 0);
    if (size == 0) {
        return {};
    }
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
    ULONG length = static_cast<ULONG>(data.size() * sizeof(wchar_t));
    if (CM_Get_DevNode_Registry_PropertyW(node, property + 1, nullptr, data.data(), &length, 0) !=
        CR_SUCCESS) {
        return {};
    }
    return data;
}

std::wstring nodeId(DEVINST node) {
    ULONG length = 0;
    if (CM_Get_Device_ID_Size(&length, node, 0) != CR_SUCCESS) {
        return {};
    }
    std::wstring id(length + 1, L'\0');
    if (CM_Get_Device_IDW(node, id.data(), length + 1, 0) != CR_SUCCESS) {
        return {};
    }
    id.resize(length);
    return id;
}

std::optional<DEVINST> parentOf(DEVINST node) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) {
        return std::nullopt;
    }
    return parent;
}

std::wstring stringValue(HKEY key, const wchar_t* name) {
    wchar_t data[256] = {};
    DWORD size = sizeof data - sizeof(wchar_t);  // room for a null the value may lack
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return std::wstring(data, wcsnlen(data, std::size(data)));
}

std::optional<int> dwordValue(HKEY key, const wchar_t* name) {
    DWORD data = 0;
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || data > 255) {
        return std::nullopt;
    }
    return static_cast<int>(data);
}

// Port names compare as Windows compares them: "com5" is COM5.
std::string upper(const std::string& name) {
    std::wstring wide = text::toWide(name);
    std::transform(wide.begin(), wide.end(), wide.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return text::fromWide(wide);
}

// The ids the device's hardware ids tell, or failing them its instance id.
void takeIds(const std::vector<std::wstring>& hardwareIds, const std::wstring& instanceId,
             PortInfo& port) {
    for (const std::wstring& id : hardwareIds) {
        const WindowsDeviceId parsed = parseWindowsDeviceId(text::fromWide(id));
        if (parsed.vendorId) {
            port.vendorId = parsed.vendorId;
            port.productId = parsed.productId;
            return;
        }
    }
    const WindowsDeviceId parsed = parseWindowsDeviceId(text::fromWide(instanceId));
    port.vendorId = parsed.vendorId;
    port.productId = parsed.productId;
}

// The USB serial number: in the device's own instance id, or for one function of a composite
// device in its parent's, when the parent is that same device. A made-up id gives none; its
// parent then is a hub, whose serial number is not the adapter's.
std::string serialNumberOf(const std::wstring& instanceId, DEVINST node) {
    const WindowsDeviceId own = parseWindowsDeviceId(text::fromWide(instanceId));
    if (!own.interface) {
        return own.serialNumber;
    }
    const std::optional<DEVINST> parent = parentOf(node);
    if (!parent) {
        return {};
    }
    const WindowsDeviceId device = parseWindowsDeviceId(text::fromWide(nodeId(*parent)));
    const bool same = device.vendorId == own.vendorId && device.productId == own.productId;
    return same && !device.interface ? device.serialNumber : std::string();
}

// Where it is plugged: the location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)"),
// the same for the same socket of the same hub. A port on FTDI's bus has none of its own: the
// USB device above it has. Failing both, the location text ("Port_#0004.Hub_#0003").
std::string locationOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::wstring path = firstString(deviceProperty(set, device, SPDRP_LOCATION_PATHS));
    if (path.empty()) {
        // Only a USB device: a bridge or hub above a port stands for other ports too.
        const std::optional<DEVINST> parent = parentOf(device.DevInst);
        if (parent && parseWindowsDeviceId(text::fromWide(nodeId(*parent))).vendorId) {
            path = firstString(nodeProperty(*parent, SPDRP_LOCATION_PATHS));
        }
    }
    if (path.empty()) {
        path = firstString(deviceProperty(set, device, SPDRP_LOCATION_INFORMATION));
    }
    return text::fromWide(path);
}

std::optional<PortInfo> describe(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::wstring name = stringValue(key, L"PortName");
    PortInfo port;
    // FTDI's driver keeps the timer it set up among the port's parameters.
    port.latencyTimerMs = dwordValue(key, L"LatencyTimer");
    RegCloseKey(key);
    port.name = text::fromWide(name);
    // The Ports class holds the printer ports too.
    if (port.name.empty() || upper(port.name).starts_with("LPT")) {
        return std::nullopt;
    }
    port.systemLocation = "\\\\.\\" + port.name;

    std::wstring description = firstString(deviceProperty(set, device, SPDRP_FRIENDLYNAME));
    if (description.empty()) {
        description = firstString(deviceProperty(set, device, SPDRP_DEVICEDESC));
    }
    port.description = text::fromWide(description);
    port.manufacturer = text::fromWide(firstString(deviceProperty(set, device, SPDRP_MFG)));

    wchar_t instance[MAX_DEVICE_ID_LEN + 1] = {};
    if (SetupDiGetDeviceInstanceIdW(set, &device, instance, static_cast<DWORD>(std::size(instance)),
                                    nullptr)) {
        takeIds(splitMulti(deviceProperty(set, device, SPDRP_HARDWAREID)), instance, port);
        port.serialNumber = serialNumberOf(instance, device.DevInst);
    }
    port.location = locationOf(set, device);
    return port;
}

// Adds the ports of one device set (a class, or an interface's devices) not seen yet.
void collect(HDEVINFO set, std::vector<PortInfo>& ports, std::set<std::string>& seen) {
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, index, &device)) {
            break;
        }
        std::optional<PortInfo> port = describe(set, device);
        if (port && seen.insert(upper(port->name)).second) {
            ports.push_back(std::move(*port));
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<PortInfo> listSerialPorts() {
    std::vector<PortInfo> ports;
    std::set<std::string> seen;
    collect(SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT), ports, seen);
    collect(SetupDiGetClassDevsW(&kComPortInterface, nullptr, nullptr,
                                 DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
            ports, seen);
    for (const std::string& name : presentSerialPorts()) {
        if (seen.insert(upper(name)).second) {
            PortInfo port;
            port.name = name;
            port.systemLocation = "\\\\.\\" + name;
            ports.push_back(std::move(port));
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return portNameLess(a.name, b.name); });
    return ports;
}

std::string latencyAdvice(const PortInfo& port) {
    if (!port.latencyTimerMs || *port.latencyTimerMs <= kLatencyAdviceAboveMs) {
        return {};
    }
    return "The latency timer of " + port.name + " is " + std::to_string(*port.latencyTimerMs) +
           " ms: every block's answer waits that long in the adapter. Set it to 1 or 2 in "
           "Device Manager: Ports (COM & LPT), " +
           port.name + ", Properties, Port Settings, Advanced, Latency Timer (msec).";
}

}  // namespace talpir::serial
