// The serial device on Windows, over QSerialPort in blocking mode: COM devices are opened for
// exclusive use by the system itself. Needs an event dispatcher on the calling thread.
#include <QSerialPort>
#include <QString>

#include <algorithm>
#include <climits>
#include <thread>

#include "serial/qt/device_access.h"

namespace talpir::link {

struct Device {
    QSerialPort port;
};

void DeviceCloser::operator()(Device* device) const {
    // Dropping the queue first keeps close from waiting for the driver to send it.
    if (device->port.isOpen()) {
        device->port.clear(QSerialPort::Output);
        device->port.close();
    }
    delete device;
}

namespace {

// No error since the last clearError(), a timeout aside.
bool lineOk(const QSerialPort& port) {
    const QSerialPort::SerialPortError failure = port.error();
    return failure == QSerialPort::NoError || failure == QSerialPort::TimeoutError;
}

OpenFailure classify(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return OpenFailure::NotFound;
        // Windows refuses a COM port that another program has open with "access denied".
        case QSerialPort::PermissionError:
            return OpenFailure::Busy;
        default:
            return OpenFailure::Other;
    }
}

}  // namespace

OpenOutcome openDevice(const std::string& name) {
    OpenOutcome outcome;
    DevicePtr device(new Device);
    QSerialPort& port = device->port;
    port.setPortName(QString::fromStdString(name));
    // Set before open so that open applies them, and fails when the device refuses one.
    port.setBaudRate(kBaudRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        outcome.failure = classify(port.error());
        outcome.error = port.errorString().toStdString();
        return outcome;
    }
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();
    outcome.device = std::move(device);
    return outcome;
}

ReadResult readDevice(Device& device, std::span<std::uint8_t> buffer,
                      std::chrono::microseconds holdOff, std::chrono::milliseconds wait) {
    QSerialPort& port = device.port;
    auto take = [&] {
        const qint64 read =
            port.read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()));
        return read > 0 ? static_cast<std::size_t>(read) : std::size_t{0};
    };
    if (port.bytesAvailable() > 0) {
        return {take(), true};
    }
    if (holdOff > std::chrono::microseconds::zero()) {
        std::this_thread::sleep_for(holdOff);
        wait -= std::chrono::duration_cast<std::chrono::milliseconds>(holdOff);
    }
    const qint64 queued = port.bytesToWrite();
    port.clearError();
    const auto msecs = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, INT_MAX));
    if (port.waitForReadyRead(msecs)) {
        return {take(), true};
    }
    // Qt ends a wait with no error only after sending some of the queue; with nothing sent,
    // the line reported a hang-up or an error that Qt does not name.
    const QSerialPort::SerialPortError failure = port.error();
    const bool timedOut = failure == QSerialPort::TimeoutError ||
                          (failure == QSerialPort::NoError && port.bytesToWrite() < queued);
    return {0, timedOut};
}

bool writeDevice(Device& device, std::span<const std::uint8_t> block) {
    QSerialPort& port = device.port;
    const auto size = static_cast<qint64>(block.size());
    if (port.write(reinterpret_cast<const char*>(block.data()), size) != size) {
        return false;
    }
    // QSerialPort only queues the bytes; start sending now, without waiting. The rest leaves
    // while the echoes are awaited.
    port.clearError();
    port.waitForBytesWritten(0);
    return lineOk(port);
}

bool discardDeviceInput(Device& device) {
    QSerialPort& port = device.port;
    port.clearError();
    if (!port.clear(QSerialPort::Input)) {
        return false;
    }
    port.readAll();  // what QSerialPort had already taken from the driver
    return lineOk(port);
}

}  // namespace talpir::link
