// Win32SerialPort: the line settings, overlapped reads bounded by the wait, writes queued whole.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "serial/win32/win32_serial_port.h"

#include "text/wide_text.h"

#include <algorithm>
#include <optional>

namespace talpir::serial {

using link::kBaudRate;
using link::kDataBits;
using link::OpenFailure;
using link::OpenResult;
using link::ReadResult;

namespace {

using std::chrono::milliseconds;

static_assert(kDataBits == 8, "the line is set up as 8N1 below");

constexpr DWORD kInQueue = 1024;   // a block's echoes arrive while it goes out
constexpr DWORD kOutQueue = 2048;  // the largest block, queued whole
// A write may take its bytes' time at the line's pace (0.26 ms a byte) and this much more;
// longer, and the line is stuck.
constexpr DWORD kWriteMsPerByte = 1;
constexpr DWORD kWriteSlackMs = 300;
// How long past its own bound a read or a write may take before it is cancelled: the
// timeouts are the driver's to keep, and a driver that does not keep them must not hang us.
constexpr DWORD kOverrunMs = 250;

DWORD boundedMs(milliseconds wait) {
    return static_cast<DWORD>(std::clamp<std::int64_t>(wait.count(), 0, MAXDWORD - kOverrunMs - 1));
}

}  // namespace

struct Win32SerialPort::Io {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    OVERLAPPED readOv{};
    OVERLAPPED writeOv{};
    bool writePending = false;

    Io() {
        readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Io() {
        CloseHandle(readEvent);
        CloseHandle(writeEvent);
    }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;

    static void restart(OVERLAPPED& ov, HANDLE event) {
        ov = OVERLAPPED{};
        ov.hEvent = event;
        ResetEvent(event);
    }

    // Waits up to waitMs for an operation handed to the driver; one that is still running then
    // is cancelled. The bytes it moved, or nothing when it failed.
    std::optional<DWORD> complete(OVERLAPPED& ov, DWORD waitMs) {
        if (WaitForSingleObject(ov.hEvent, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(handle, &ov);
        }
        DWORD moved = 0;
        if (GetOverlappedResult(handle, &ov, &moved, TRUE)) {
            return moved;
        }
        // A cancelled read still hands over what it had taken.
        if (GetLastError() == ERROR_OPERATION_ABORTED) {
            return moved;
        }
        return std::nullopt;
    }
};

std::wstring win32DevicePath(const std::string& name) {
    const std::wstring wide = text::toWide(name);
    // "\\.\COM3" (or "\\?\...") is a device path already; COM10 and above need one.
    if (wide.starts_with(L"\\\\")) {
        return wide;
    }
    return L"\\\\.\\" + wide;
}

OpenFailure classifyOpenError(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return OpenFailure::NotFound;
        // COM ports are exclusive: the system answers "access denied" when one is in use.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenFailure::Busy;
        case ERROR_PRIVILEGE_NOT_HELD:
            return OpenFailure::PermissionDenied;
        default:
            return OpenFailure::Other;
    }
}

Win32SerialPort::Win32SerialPort() : m_io(std::make_unique<Io>()) {}

Win32SerialPort::~Win32SerialPort() {
    close();
}

OpenResult Win32SerialPort::open(const std::string& name) {
    close();
    const auto fail = [&](DWORD code) {
        OpenResult result{classifyOpenError(code), text::systemMessage(code)};
        close();
        return result;
    };
    // No sharing: the port is this program's alone while it is open.
    m_io->handle = CreateFileW(win32DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (m_io->handle == INVALID_HANDLE_VALUE) {
        return fail(GetLastError());
    }
    // The queue sizes are a wish the driver may ignore; the port works either way.
    SetupComm(m_io->handle, kInQueue, kOutQueue);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_io->handle, &dcb)) {
        return fail(GetLastError());
    }
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = kDataBits;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // A plain binary line: no flow control of any kind, every byte kept as it came.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(m_io->handle, &dcb)) {
        return fail(GetLastError());
    }
    m_readWaitSet = -1;
    if (!setReadWait(milliseconds::zero())) {
        return fail(GetLastError());
    }
    PurgeComm(m_io->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    return {};
}

void Win32SerialPort::close() {
    if (!isOpen()) {
        return;
    }
    // Dropping the queue first keeps close from waiting for the line to send it.
    PurgeComm(m_io->handle, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
    if (m_io->writePending) {
        m_io->complete(m_io->writeOv, kOverrunMs);
        m_io->writePending = false;
    }
    CloseHandle(m_io->handle);
    m_io->handle = INVALID_HANDLE_VALUE;
}

bool Win32SerialPort::isOpen() const {
    return m_io->handle != INVALID_HANDLE_VALUE;
}

// A read returns as soon as one byte is there, or after the wait; with a wait of 0 it takes
// what is there and returns at once.
bool Win32SerialPort::setReadWait(milliseconds wait) {
    const DWORD waitMs = boundedMs(wait);
    if (m_readWaitSet == waitMs) {
        return true;
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = waitMs == 0 ? 0 : MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = waitMs;
    timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    timeouts.WriteTotalTimeoutConstant = kWriteSlackMs;
    if (!SetCommTimeouts(m_io->handle, &timeouts)) {
        m_readWaitSet = -1;
        return false;
    }
    m_readWaitSet = waitMs;
    return true;
}

ReadResult Win32SerialPort::read(std::span<std::uint8_t> buffer, milliseconds wait) {
    if (!isOpen()) {
        return {0, false};
    }
    // A write that failed meanwhile (a pulled adapter) ends the transfer here.
    if (m_io->writePending && WaitForSingleObject(m_io->writeEvent, 0) == WAIT_OBJECT_0 &&
        !finishWrite(milliseconds::zero())) {
        return {0, false};
    }
    if (buffer.empty()) {
        return {0, true};
    }
    if (!setReadWait(wait)) {
        return {0, false};
    }
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    Io::restart(m_io->readOv, m_io->readEvent);
    if (!ReadFile(m_io->handle, buffer.data(), size, nullptr, &m_io->readOv) &&
        GetLastError() != ERROR_IO_PENDING) {
        return {0, false};
    }
    const std::optional<DWORD> got = m_io->complete(m_io->readOv, boundedMs(wait) + kOverrunMs);
    if (!got) {
        return {0, false};
    }
    if (*got > 0) {
        return {*got, true};
    }
    return {0, lineAlive()};
}

bool Win32SerialPort::write(std::span<const std::uint8_t> block) {
    if (!isOpen()) {
        return false;
    }
    // The last block went out long ago: its echoes came back.
    if (m_io->writePending && !finishWrite(milliseconds(kWriteSlackMs))) {
        return false;
    }
    m_outgoing.assign(block.begin(), block.end());
    if (m_outgoing.empty()) {
        return true;
    }
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(m_outgoing.size(), MAXDWORD));
    Io::restart(m_io->writeOv, m_io->writeEvent);
    if (WriteFile(m_io->handle, m_outgoing.data(), size, nullptr, &m_io->writeOv)) {
        m_io->writePending = true;
        return finishWrite(milliseconds::zero());
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return false;
    }
    m_io->writePending = true;
    return true;
}

bool Win32SerialPort::finishWrite(milliseconds wait) {
    const DWORD waitMs = boundedMs(wait);
    const std::optional<DWORD> sent = m_io->complete(m_io->writeOv, waitMs);
    m_io->writePending = false;
    return sent && *sent == m_outgoing.size();
}

bool Win32SerialPort::discardInput() {
    if (!isOpen()) {
        return false;
    }
    return PurgeComm(m_io->handle, PURGE_RXABORT | PURGE_RXCLEAR) && lineAlive();
}

// The driver still answers for the port: false once the device behind it is gone.
bool Win32SerialPort::lineAlive() {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(m_io->handle, &errors, &status) != 0;
}

}  // namespace talpir::serial
