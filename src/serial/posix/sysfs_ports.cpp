// The port list from sysfs: /sys/class/tty/NAME with a device link, and the USB device above it.
#include "serial/posix/sysfs_ports.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "serial/port_names.h"

namespace talpir::serial {

namespace {

namespace fs = std::filesystem;

// The first line of a small attribute file; empty when it is not there.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

template <typename Number>
std::optional<Number> number(const std::string& text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A UART of the serial core registers placeholders (ttyS0..3 on a PC) whether a chip answers
// there or not; their type is 0 (unknown) when none does. QSerialPortInfo asked the device
// itself to leave those out; the type in sysfs tells the same without opening anything.
bool placeholderUart(const fs::path& tty) {
    std::error_code error;
    if (!fs::exists(tty / "type", error)) {
        return false;  // not a serial-core UART (USB and CDC ports): a device is there
    }
    const auto type = number<int>(attribute(tty / "type"), 10);
    return !type || *type == 0;
}

// The USB device a port hangs off: the nearest folder above it with idVendor, within sysRoot.
std::optional<fs::path> usbDevice(const fs::path& device, const fs::path& sysRoot) {
    std::error_code error;
    for (fs::path at = device; at != sysRoot && at != at.parent_path(); at = at.parent_path()) {
        if (fs::exists(at / "idVendor", error)) {
            return at;
        }
    }
    return std::nullopt;
}

void fillUsb(PortInfo& port, const fs::path& usb) {
    port.vendorId = number<std::uint16_t>(attribute(usb / "idVendor"), 16);
    port.productId = number<std::uint16_t>(attribute(usb / "idProduct"), 16);
    port.serialNumber = attribute(usb / "serial");
    port.manufacturer = attribute(usb / "manufacturer");
    port.description = attribute(usb / "product");
    port.location = usb.filename().string();
}

}  // namespace

std::vector<PortInfo> sysfsPorts(const std::string& sysRoot, const std::string& devRoot) {
    std::vector<PortInfo> ports;
    std::error_code error;
    const fs::path root = fs::weakly_canonical(sysRoot, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "class" / "tty", error)) {
        const fs::path tty = entry.path();
        // Virtual terminals and pseudo-terminals have no device behind them.
        const fs::path device = fs::canonical(tty / "device", error);
        if (error || placeholderUart(tty)) {
            error.clear();
            continue;
        }
        PortInfo port;
        port.name = tty.filename().string();
        port.systemLocation = devRoot + "/" + port.name;
        if (const auto usb = usbDevice(device, root)) {
            fillUsb(port, *usb);
        }
        port.latencyTimerMs = number<int>(attribute(device / "latency_timer"), 10);
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return portNameLess(a.name, b.name); });
    return ports;
}

std::vector<PortInfo> sysfsPorts() {
    const auto root = [](const char* variable, const char* fallback) {
        const char* value = std::getenv(variable);
        return std::string(value != nullptr && *value != '\0' ? value : fallback);
    };
    return sysfsPorts(root("TALPIR_SYSFS_ROOT", "/sys"), root("TALPIR_DEV_ROOT", "/dev"));
}

}  // namespace talpir::serial
