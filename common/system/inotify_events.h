// Reading an inotify descriptor (Linux only, for the watch of `make --watch` and the server's reload on
// change): every event waiting on it, without blocking when it was opened non-blocking.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

namespace brindlecor {

// Hands each event waiting on fd to `each`, until a read finds none.
template <class Each>
void readInotifyEvents(int fd, Each&& each) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            each(*e);
        }
    }
}

}  // namespace brindlecor
