// Windows: the two POSIX calls of the unit tests' fixtures (testing_view.h and the like), so that the
// fixtures stay as they are; included before everything in the tests of the Windows build. Windows has no
// FIFOs, so mkfifo makes nothing, and the tests that need one are left out (tests/posix_only_tests.txt).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Ends the test process after the seconds unless called again first (0 only cancels), as SIGALRM would.
inline unsigned alarm(unsigned seconds) {
    static std::atomic<unsigned> generation{0};
    const unsigned mine = ++generation;
    if (seconds > 0)
        std::thread([mine, seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            if (generation != mine) return;
            std::fputs("test hung: ended by its HangGuard\n", stderr);
            std::_Exit(1);
        }).detach();
    return 0;
}

inline int mkfifo(const char*, int) {
    errno = ENOSYS;
    return -1;
}
