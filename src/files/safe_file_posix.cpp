// Safe files on POSIX systems: identity by device and inode, links checked one by one as the
// kernel's protection for shared folders would, outputs opened without blocking.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "files/safe_file.h"

namespace talpir::files {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows on one path

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string keyOf(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

void pushComponents(std::deque<std::string>& todo, const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            parts.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

bool sameFile(const struct stat& a, const char* path) {
    struct stat b {};
    return ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A regular file, or one of the two devices that hold nothing and answer at once.
const char* refusedKind(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return nullptr;
    }
    if (S_ISCHR(info.st_mode)) {
        return sameFile(info, "/dev/null") || sameFile(info, "/dev/full") ? nullptr : "a device";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    return S_ISSOCK(info.st_mode) ? "a socket" : "a device";
}

}  // namespace

std::string fileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return keyOf(info);
    }
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &info) == 0) {
        return keyOf(info) + "/" + path.substr(path.rfind('/') + 1);
    }
    return "path:" + path;
}

// Walks the path as the kernel does, one component at a time, with each link's target put in
// its place; the part walked so far holds no link, so ".." after it is plain.
bool trustedLinks(const std::string& path, std::string* error) {
    const uid_t user = ::geteuid();
    std::deque<std::string> todo;
    pushComponents(todo, path);
    std::string walked = path.starts_with('/') ? "" : ".";
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".") {
            continue;
        }
        const std::string next = walked + "/" + part;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            return true;  // nothing more to follow: the open creates it or says why not
        }
        if (!S_ISLNK(info.st_mode)) {
            walked = next;
            continue;
        }
        if (info.st_uid != user && info.st_uid != 0) {
            *error = "the symbolic link " + next + " belongs to another user (uid " +
                     std::to_string(info.st_uid) + "); it is not followed";
            return false;
        }
        if (++links > kMaxLinks) {
            *error = std::strerror(ELOOP);
            return false;
        }
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return true;  // changed meanwhile: the open's own checks still hold
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.starts_with('/')) {
            walked.clear();
        }
        pushComponents(todo, target);
    }
    return true;
}

std::intptr_t openForAppending(const std::string& path, std::string* error) {
    if (!trustedLinks(path, error)) {
        return -1;
    }
    struct stat info {};
    // Checked before the open too, so that no terminal or port is opened at all.
    if (::stat(path.c_str(), &info) == 0) {
        if (const char* kind = refusedKind(info)) {
            *error = std::string("not a regular file (") + kind + ")";
            return -1;
        }
    }
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    const char* kind = ::fstat(fd, &info) == 0 ? refusedKind(info) : "unknown";
    if (kind != nullptr) {
        ::close(fd);
        *error = std::string("not a regular file (") + kind + ")";
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void closeHandle(std::intptr_t handle) {
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
}

bool appendAll(std::intptr_t handle, const std::string& text, std::string* error) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written =
            ::write(static_cast<int>(handle), text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            *error = std::strerror(written < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace talpir::files
