// The lock file of a serial device, kept where and as QSerialPort keeps it, so that programs built
// on it and this one keep out of each other's ports.
#pragma once

#include <string>

#include "link/serial_port.h"

namespace talpir::serial {

// Held from a successful take until destroyed; then the file goes.
class DeviceLockFile {
public:
    DeviceLockFile() = default;
    ~DeviceLockFile();
    DeviceLockFile(const DeviceLockFile&) = delete;
    DeviceLockFile& operator=(const DeviceLockFile&) = delete;

    // Takes the lock file of the device at path (resolved, under /dev). One that a live program
    // holds refuses the port as Busy; one left by a dead program, or naming none, is stale and
    // taken over. With no folder to keep it in, nothing is taken and the open goes on.
    link::OpenResult take(const std::string& devicePath);

    // Where the lock file of the device at path lies; empty when no folder will do.
    static std::string pathFor(const std::string& devicePath);

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace talpir::serial
