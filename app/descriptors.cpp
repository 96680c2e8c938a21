/*
 * Walks the process's own descriptor list under /proc and flags each entry in place, leaving the
 * standard streams inheritable.
 */
#include "app/descriptors.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>

namespace qtc {

int closeInheritedOnExec() {
    DIR* fds = ::opendir("/proc/self/fd");
    // Without a readable /proc nothing is marked, and the result equals that of having nothing to
    // mark.
    if (fds == nullptr) return 0;
    const int own = ::dirfd(fds);
    int marked = 0;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor of this listing, which
        // closedir ends.
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
        if (::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) == 0) ++marked;
    }
    ::closedir(fds);
    return marked;
}

}  // namespace qtc
