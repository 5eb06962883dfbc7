#include "server/connections/epoll_sockets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "server/control/control_connections.h"

namespace brindlecor::server {
namespace {

// The soft limit is raised to the hard one, and the device's connections stay clear of the descriptors kept
// in reserve and of those the control interface may take. Each case runs in a child process, as it changes
// the limit: it exits 0 when the bound is as expected.
TEST(EpollSockets, TheConnectionBoundKeepsDescriptorsForOthers) {
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    const auto bound = [](rlim_t soft, rlim_t hard, int keptForOthers, int expected) {
        const rlimit limit{soft, hard};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
        const int connections = openConnectionBound(keptForOthers);
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        std::_Exit(now.rlim_cur == hard && connections == expected ? 0 : 1);
    };
    EXPECT_EXIT(bound(256, 1024, 0, 1024 - 64), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(bound(256, 1024, kControlDescriptors, 1024 - 64 - kControlDescriptors),
                ::testing::ExitedWithCode(0), "");
    if (own.rlim_max >= kMaxOpenConnections + 64 + kControlDescriptors) {
        EXPECT_EXIT(bound(256, own.rlim_max, kControlDescriptors, kMaxOpenConnections),
                    ::testing::ExitedWithCode(0), "")
            << "a limit with room for both leaves the device its whole bound";
    }
}

}  // namespace
}  // namespace brindlecor::server
