// Win32SerialPort: the line settings, overlapped reads bounded by the wait, writes queued whole.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "serial/win32/win32_serial_port.h"

#include "text/wide_text.h"

#include <algorithm>
#include <array>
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
// How long a cancelled operation may take to end; one that does not is given up with its port.
constexpr DWORD kCancelMs = 1000;
// The most one read takes from the driver's queue.
constexpr DWORD kReadChunk = 4096;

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
    // An operation that would not end even when cancelled: the driver may still write into
    // these buffers and overlapped structures, so they are never freed.
    bool stuck = false;
    // The driver reads into this, not into the caller's buffer.
    std::array<std::uint8_t, kReadChunk> incoming{};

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
    // is cancelled. The bytes it moved, or nothing when it failed. Never waits without a bound:
    // Wine, for one, sometimes loses a cancel that meets the operation's own end.
    std::optional<DWORD> complete(OVERLAPPED& ov, DWORD waitMs) {
        if (WaitForSingleObject(ov.hEvent, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(handle, &ov);
            if (WaitForSingleObject(ov.hEvent, kCancelMs) != WAIT_OBJECT_0) {
                stuck = true;
                return std::nullopt;
            }
        }
        DWORD moved = 0;
        if (GetOverlappedResult(handle, &ov, &moved, FALSE)) {
            return moved;
        }
        // A cancelled or timed-out read still hands over what it had taken (Wine ends a read
        // at its timeout with an error, Windows without one).
        switch (GetLastError()) {
            case ERROR_OPERATION_ABORTED:
            case ERROR_TIMEOUT:
            case ERROR_SEM_TIMEOUT:
                return moved;
            default:
                return std::nullopt;
        }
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
    if (m_io->stuck) {
        (void)m_io.release();  // see Io::stuck
    }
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
    if (!setReadWait(milliseconds(1))) {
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
    if (m_io->writePending && !m_io->stuck) {
        m_io->complete(m_io->writeOv, kOverrunMs);
    }
    m_io->writePending = false;
    CloseHandle(m_io->handle);
    m_io->handle = INVALID_HANDLE_VALUE;
}

bool Win32SerialPort::isOpen() const {
    return m_io->handle != INVALID_HANDLE_VALUE;
}

// Every read asks for no more than it knows it can have, or for one byte within the wait: a
// total timeout is the one read timeout every driver keeps (Wine ignores the "return at the
// first byte" setting and would hold each empty read until it is cancelled).
bool Win32SerialPort::setReadWait(milliseconds wait) {
    const DWORD waitMs = std::max<DWORD>(boundedMs(wait), 1);  // 0 would mean no bound at all
    if (m_readWaitSet == waitMs) {
        return true;
    }
    COMMTIMEOUTS timeouts{};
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
    if (!isOpen() || m_io->stuck) {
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
    std::optional<DWORD> queued = inputQueued();
    if (!queued) {
        return {0, false};
    }
    std::size_t got = 0;
    if (*queued == 0) {
        if (wait <= milliseconds::zero()) {
            return {0, true};
        }
        const std::optional<DWORD> first = readQueued(buffer.first(1), wait);
        if (!first || *first == 0) {
            return {0, first.has_value() && lineAlive()};
        }
        got = 1;
        queued = inputQueued();  // what came with it
        if (!queued) {
            return {got, true};
        }
    }
    const std::size_t room = buffer.size() - got;
    if (*queued > 0 && room > 0) {
        const auto more =
            readQueued(buffer.subspan(got, std::min<std::size_t>(*queued, room)), milliseconds(1));
        if (!more) {
            return {got, got > 0};
        }
        got += *more;
    }
    return {got, true};
}

// Reads up to buffer's size, ending at the wait; what it took, or nothing when it failed.
std::optional<DWORD> Win32SerialPort::readQueued(std::span<std::uint8_t> buffer,
                                                 milliseconds wait) {
    if (!setReadWait(wait)) {
        return std::nullopt;
    }
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), kReadChunk));
    Io::restart(m_io->readOv, m_io->readEvent);
    if (!ReadFile(m_io->handle, m_io->incoming.data(), size, nullptr, &m_io->readOv) &&
        GetLastError() != ERROR_IO_PENDING) {
        return std::nullopt;
    }
    const std::optional<DWORD> got =
        m_io->complete(m_io->readOv, static_cast<DWORD>(m_readWaitSet) + kOverrunMs);
    if (got) {
        std::copy_n(m_io->incoming.begin(), std::min(*got, size), buffer.begin());
    }
    return got;
}

// The bytes waiting in the driver's queue; nothing once the device behind the port is gone.
std::optional<DWORD> Win32SerialPort::inputQueued() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_io->handle, &errors, &status)) {
        return std::nullopt;
    }
    return status.cbInQue;
}

bool Win32SerialPort::write(std::span<const std::uint8_t> block) {
    if (!isOpen() || m_io->stuck) {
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
    if (!isOpen() || m_io->stuck) {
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
