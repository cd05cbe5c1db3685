// The serial device on POSIX systems: a terminal opened and set up with termios, locked against
// other programs, read and written with one system call where one does.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "serial/posix/device_access.h"
#include "serial/posix/lock_file.h"
#include "serial/posix/low_latency.h"

namespace talpir::serial {

using link::kBaudRate;
using link::kDataBits;
using link::OpenFailure;
using link::ReadResult;

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct Device {
    int fd = -1;
    DeviceLockFile lockFile;
    std::optional<termios> before;  // the line settings found at the open, given back at close
    serial::LatencyChange latency;  // the driver's low latency, asked for at the open
};

void DeviceCloser::operator()(Device* device) const {
    // Dropping the queue first keeps close from waiting for the driver to send it. The
    // exclusive mode outlives this descriptor when another program still has the device open.
    ::tcflush(device->fd, TCOFLUSH);
    // A terminal that is no serial device (a pseudo-terminal, a console) is not left raw for
    // the program that uses it next.
    if (device->before) {
        ::tcsetattr(device->fd, TCSANOW, &*device->before);
    }
    serial::restoreLatency(device->fd, device->latency);
    ::ioctl(device->fd, TIOCNXCL);
    ::close(device->fd);
    delete device;  // the lock file goes with it
}

namespace {

static_assert(kBaudRate == 38400 && kDataBits == 8, "the line is set up as 38400 8N1 below");

constexpr microseconds kCharTime{10'000'000 / kBaudRate};  // start bit, 8 data bits, stop bit
// A block the driver takes only in part gets this long beyond the line's time for the rest.
constexpr milliseconds kWriteSlack{100};
// A pseudo-terminal reports room for writing when a write still finds none: the nap then.
constexpr microseconds kFullQueueNap = kCharTime * 64;

// A link to the device (such as /dev/serial/by-id/...) is locked as the device itself, or two
// programs could share the port through two names. A bare name is a device in /dev.
std::string devicePath(const std::string& name) {
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string target(real);
    std::free(real);
    return target;
}

OpenFailure classify(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return OpenFailure::NotFound;
        case EACCES:
        case EPERM:
            return OpenFailure::PermissionDenied;
        case EBUSY:
            return OpenFailure::Busy;
        default:
            return OpenFailure::Other;
    }
}

// Raw 38400 8N1, no flow control; a read returns what is there (none: EAGAIN, as the device
// is non-blocking), and an end of file means the line hung up.
bool configure(Device& device) {
    const int fd = device.fd;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    device.before = settings;
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return ::cfsetispeed(&settings, B38400) == 0 && ::cfsetospeed(&settings, B38400) == 0 &&
           ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

int pollTimeout(milliseconds wait) {
    return static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, INT_MAX));
}

// The rest of a block the driver took only in part, while room appears at the line's pace.
bool writeRest(int fd, std::span<const std::uint8_t> rest) {
    const auto lineTime =
        std::chrono::duration_cast<milliseconds>(kCharTime * static_cast<int>(rest.size()));
    const Clock::time_point deadline = Clock::now() + lineTime + kWriteSlack;
    while (!rest.empty()) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero()) {
            return false;
        }
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, pollTimeout(left)) < 0 && errno != EINTR) {
            return false;
        }
        if (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            return false;
        }
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written > 0) {
            rest = rest.subspan(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (ready.revents & POLLOUT) {
            const timespec nap{0,
                               static_cast<long>(std::chrono::nanoseconds(kFullQueueNap).count())};
            ::nanosleep(&nap, nullptr);
        }
    }
    return true;
}

}  // namespace

OpenOutcome openDevice(const std::string& name) {
    OpenOutcome outcome;
    const std::string path = devicePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        outcome.result = {classify(error), std::strerror(error)};
        return outcome;
    }
    DevicePtr device(new Device{});
    device->fd = fd;
    // The lock file only keeps out programs that honour it, and a terminal's exclusive mode
    // does not hold against root: a lock on the open device keeps out the rest that lock it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        outcome.result =
            error == EWOULDBLOCK
                ? link::OpenResult{OpenFailure::Busy, "the port is in use by another program"}
                : link::OpenResult{OpenFailure::Other, std::strerror(error)};
        return outcome;
    }
    // A lock file that names no live program is stale (left empty or unreadable by one killed
    // while making it, or by one that died): nobody else holds the device, so it is taken over.
    outcome.result = device->lockFile.take(path);
    if (!outcome.result) {
        return outcome;
    }
    ::ioctl(fd, TIOCEXCL);  // others may not open it meanwhile, root aside
    if (!configure(*device)) {
        outcome.result = {OpenFailure::Other, errno == ENOTTY ? std::string("not a serial port")
                                                              : std::strerror(errno)};
        return outcome;
    }
    // Each answer waits for a USB adapter's latency timer unless its driver lowers it.
    device->latency = serial::requestLowLatency(fd);
    // DTR and RTS inactive. A pseudo-terminal has no modem lines: this fails there, harmlessly.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    outcome.device = std::move(device);
    return outcome;
}

ReadResult readDevice(Device& device, std::span<std::uint8_t> buffer, microseconds holdOff,
                      milliseconds wait) {
    if (holdOff > microseconds::zero()) {
        const timespec nap{static_cast<std::time_t>(holdOff.count() / 1'000'000),
                           static_cast<long>(holdOff.count() % 1'000'000 * 1000)};
        if (::nanosleep(&nap, nullptr) != 0) {
            return {0, true};  // a signal: the caller looks at why at once
        }
        wait -= std::chrono::duration_cast<milliseconds>(holdOff);
        // Echoes have almost surely come meanwhile: read before asking.
        const ReadResult got = readDevice(device, buffer, microseconds::zero(), {});
        if (got.count > 0 || !got.ok) {
            return got;
        }
    }
    if (wait > milliseconds::zero()) {
        pollfd ready{device.fd, POLLIN, 0};
        const int events = ::poll(&ready, 1, pollTimeout(wait));
        if (events <= 0) {
            // A signal counts as the end of the wait, so that a stop request is seen at once.
            return {0, events == 0 || errno == EINTR};
        }
        if (!(ready.revents & POLLIN)) {
            return {0, false};  // hung up, or the device failed
        }
    }
    const ssize_t got = ::read(device.fd, buffer.data(), buffer.size());
    if (got > 0) {
        return {static_cast<std::size_t>(got), true};
    }
    // Nothing there yet; an end of file or EIO is a line that hung up.
    return {0, got < 0 && (errno == EAGAIN || errno == EINTR)};
}

bool writeDevice(Device& device, std::span<const std::uint8_t> block) {
    const ssize_t written = ::write(device.fd, block.data(), block.size());
    if (written == static_cast<ssize_t>(block.size())) {
        return true;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
    }
    return writeRest(device.fd,
                     block.subspan(static_cast<std::size_t>(std::max<ssize_t>(written, 0))));
}

bool discardDeviceInput(Device& device) {
    return ::tcflush(device.fd, TCIFLUSH) == 0;
}

}  // namespace talpir::serial
