// The files an operator names, handled safely: which file a name stands for, links that may be
// followed, and an output opened for appending that never truncates, blocks or lands on a
// terminal. One source file per platform.
#pragma once

#include <cstdint>
#include <string>

namespace talpir::files {

// The file path stands for, as the system identifies files (device and inode, or volume and
// file index), after every link is resolved: two names give equal keys exactly when they are
// one file. A file not there yet is keyed by its folder's identity and its name.
std::string fileIdentity(const std::string& path);

// Whether every symbolic link met on the way to path (its folders' and its own, and the links
// they lead to) belongs to the user running the program or to root: a link another user
// planted in a shared folder is not followed. False with error naming the link. Always true
// where links are not a user's to plant (Windows).
bool trustedLinks(const std::string& path, std::string* error);

// Opens path for appending, creating it when missing (mode 0666 less the umask): refuses,
// before anything is written, a path through an untrusted link, and anything but a regular
// file or a character device that is no terminal (/dev/null, /dev/full); a FIFO never blocks
// the open. The handle (a POSIX descriptor or a Windows HANDLE) or -1 with error set.
std::intptr_t openForAppending(const std::string& path, std::string* error);
void closeHandle(std::intptr_t handle);
// One write of the whole of text at the end of the file; false with the system's reason.
bool appendAll(std::intptr_t handle, const std::string& text, std::string* error);

}  // namespace talpir::files
