// The device's lock file: made with O_EXCL and never through a link, its holder's process id,
// program, host, machine and boot written as QLockFile writes them, and held with flock while
// the port is open.
#include "serial/posix/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace talpir::serial {

namespace {

constexpr std::size_t kMostRead = 4096;  // a lock file is a few lines; more is not one

std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// At most kMostRead bytes of a regular file, never through a link and never blocking.
bool readSmallFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    text.clear();
    while (ok && text.size() < kMostRead) {
        std::array<char, 512> chunk{};
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ok = got >= 0;
        if (got <= 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

std::string firstLine(const std::string& path) {
    std::string text;
    if (!readSmallFile(path, text)) {
        return {};
    }
    return text.substr(0, text.find('\n'));
}

std::string hostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

std::string machineId() {
    std::string id = firstLine("/etc/machine-id");
    return id.empty() ? firstLine("/var/lib/dbus/machine-id") : id;
}

std::string bootId() {
    return firstLine("/proc/sys/kernel/random/boot_id");
}

// The program a process runs, by the name of its executable; empty when the system will not say.
std::string processName(long long pid) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) {
        return {};
    }
    std::string_view path(target.data(), static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) {
        path.remove_suffix(kDeleted.size());
    }
    return baseName(path);
}

struct Holder {
    long long pid = 0;
    std::string program;
    std::string host;
    std::string machine;  // empty in files of older writers
    std::string boot;
};

// The holder a lock file names: a process id, its program and host on the first three lines,
// the machine and boot ids on the next two when the writer knew them.
bool readHolder(const std::string& path, Holder& holder) {
    std::string text;
    if (!readSmallFile(path, text)) {
        return false;
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 3) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    holder.pid = std::strtoll(lines[0].c_str(), &end, 10);
    if (errno != 0 || end == lines[0].c_str() || *end != '\0' || holder.pid <= 0) {
        return false;
    }
    holder.program = lines[1];
    holder.host = lines[2];
    if (lines.size() >= 5) {
        holder.machine = lines[3];
        holder.boot = lines[4];
    }
    return true;
}

// Whether the holder still runs here: same machine, same boot, its process alive and running
// the program it named (a process id taken over by another program does not count). A holder on
// another host is taken as live: nothing here can tell.
bool holderAlive(const Holder& holder) {
    const bool sameHost = holder.machine.empty() ? holder.host.empty() || holder.host == hostName()
                                                 : holder.machine == machineId();
    if (!sameHost) {
        return true;
    }
    if (!holder.boot.empty() && holder.boot != bootId()) {
        return false;
    }
    if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH) {
        return false;
    }
    const std::string running = processName(holder.pid);
    return running.empty() || running == baseName(holder.program);
}

// Removes a lock file nobody holds: one its maker still has locked (being written) stays.
bool removeStale(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;  // gone meanwhile
    }
    struct stat held {};
    struct stat named {};
    // Locked first, then checked that the name still is this file: another program may have
    // replaced it meanwhile with a lock of its own.
    const bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                         named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::string contents() {
    const pid_t pid = ::getpid();
    return std::to_string(pid) + '\n' + processName(pid) + '\n' + hostName() + '\n' + machineId() +
           '\n' + bootId() + '\n';
}

bool writeAll(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::string DeviceLockFile::pathFor(const std::string& devicePath) {
    // The first usable folder of QSerialPort's, the file named after the path under /dev.
    static constexpr std::array<const char*, 8> kFolders{
        "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    std::string name = devicePath.starts_with("/dev/") ? devicePath.substr(5) : devicePath;
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    for (const char* folder : kFolders) {
        const std::string file = std::string(folder) + "/LCK.." + name;
        if (::access(folder, R_OK) == 0 &&
            (::access(file.c_str(), F_OK) == 0 || ::access(folder, W_OK) == 0)) {
            return file;
        }
    }
    return {};
}

link::OpenResult DeviceLockFile::take(const std::string& devicePath) {
    const std::string file = pathFor(devicePath);
    if (file.empty()) {
        return {};  // nowhere to keep one: the lock on the device still holds
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_EXCL makes it new, never through a link another user planted in a shared folder.
        const int fd =
            ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Held while the port is open: a removal of stale files sees it taken.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, contents())) {
                ::unlink(file.c_str());
                ::close(fd);
                break;
            }
            m_path = file;
            m_fd = fd;
            return {};
        }
        if (errno != EEXIST) {
            break;
        }
        Holder holder;
        if (readHolder(file, holder) && holderAlive(holder)) {
            return {link::OpenFailure::Busy,
                    "the port is locked by " +
                        (holder.program.empty() ? std::string("another program") : holder.program) +
                        " (process " + std::to_string(holder.pid) + ", " + file + ")"};
        }
        // Left by a program that died, or that was killed while it wrote it (empty, or naming
        // no process): nobody else holds the device, so it goes.
        if (!removeStale(file)) {
            break;
        }
    }
    return {link::OpenFailure::Other, "cannot take the lock file " + file};
}

DeviceLockFile::~DeviceLockFile() {
    if (m_fd < 0) {
        return;
    }
    // Removed while still locked, and only when the name still is this file.
    struct stat named {};
    struct stat held {};
    if (::lstat(m_path.c_str(), &named) == 0 && ::fstat(m_fd, &held) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        ::unlink(m_path.c_str());
    }
    ::close(m_fd);
}

}  // namespace talpir::serial
