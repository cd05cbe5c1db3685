// A sysfs tree laid out as the Linux kernel lays it out, made in a temporary folder, for the port
// list to read (sysfsPorts, or talpir-flash with TALPIR_SYSFS_ROOT pointing at it).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/devsim_fixture.h"

namespace talpir::test {

inline const std::string kSysfsUsbBus = "devices/pci0000:00/0000:00:14.0/usb1";

class SysfsTree {
public:
    // A tree under a name with a space and Cyrillic letters, as a clone's path may have.
    SysfsTree() : m_root(std::filesystem::path(m_dir.path()) / "sys Кириллица") {}

    const std::filesystem::path& root() const { return m_root; }

    void attribute(const std::string& dir, const std::string& name, const std::string& value) {
        std::filesystem::create_directories(m_root / dir);
        std::ofstream(m_root / dir / name) << value << '\n';
    }
    // The tty's folder at classDir/NAME, its class link, and (unless empty) its device link.
    void tty(const std::string& classDir, const std::string& device) {
        namespace fs = std::filesystem;
        const fs::path dir = m_root / classDir;
        fs::create_directories(dir);
        if (!device.empty()) {
            fs::create_directory_symlink(fs::relative(m_root / device, dir), dir / "device");
        }
        fs::create_directories(m_root / "class/tty");
        fs::create_directory_symlink(fs::relative(dir, m_root / "class/tty"),
                                     m_root / "class/tty" / dir.filename());
    }
    void usbDevice(const std::string& dir, const std::string& vendor, const std::string& product,
                   const std::vector<std::pair<std::string, std::string>>& strings) {
        attribute(dir, "idVendor", vendor);
        attribute(dir, "idProduct", product);
        for (const auto& [name, value] : strings) {
            attribute(dir, name, value);
        }
    }
    // A USB-serial adapter (as FTDI's driver lays it out) plugged in at the hub port location,
    // its port named name (ttyUSB0).
    void usbAdapter(const std::string& name, const std::string& location, const std::string& vendor,
                    const std::string& product, const std::string& serial) {
        const std::string usb = kSysfsUsbBus + "/" + location;
        usbDevice(usb, vendor, product, {{"serial", serial}, {"product", "FT232R USB UART"}});
        const std::string port = usb + "/" + location + ":1.0/" + name;
        std::filesystem::create_directories(m_root / port);
        tty(port + "/tty/" + name, port);
    }
    // The adapter at location pulled out: its port and the device go from the tree.
    void unplug(const std::string& name, const std::string& location) {
        std::filesystem::remove(m_root / "class/tty" / name);
        std::filesystem::remove_all(m_root / kSysfsUsbBus / location);
    }

private:
    TempDir m_dir;
    std::filesystem::path m_root;
};

}  // namespace talpir::test
