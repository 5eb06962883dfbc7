/*
 * Checks the listen sequence as a pure function over combinations of port, given flag and bind
 * address, with every try failing. Also checks that a real listen on port 0 gets a free port on
 * every interface, and that closeAll leaves no listener and an empty address.
 */
#include "server/ports/http_runtime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "server/runtime/device_runtime.h"
#include "tests/support/core_application.h"

namespace brindlecor::server {
namespace {

// In each case, denied applies to every try in that case's sequence.
TEST(HttpRuntime, ListenSequence) {
    // Each case: the options, and the tries in order when every one fails for lack of privilege (denied)
    // or for another reason.
    struct Case {
        uint16_t port;
        bool given;
        const char* bind;
        bool denied;
        std::vector<ListenAttempt> tries;
    } cases[] = {
        {80, false, "", true, {{false, 80}, {false, 8080}, {true, 8080}}},
        {80, false, "", false, {{false, 80}, {true, 80}}},
        {80, true, "", true, {{false, 80}, {true, 80}}},
        {9000, true, "", true, {{false, 9000}, {true, 9000}}},
        {80, false, "192.168.1.20", true, {{false, 80}, {false, 8080}}},
        {80, true, "127.0.0.1", true, {{false, 80}}},
    };
    for (const Case& c : cases) {
        ServeOptions options;
        options.httpPort = c.port;
        options.httpPortGiven = c.given;
        options.bindAddress = c.bind;
        std::vector<ListenAttempt> tries;
        // The cap of 10 tries ends the loop even if the sequence never gave up.
        for (std::optional<ListenAttempt> a = ListenAttempt{false, c.port}; a && tries.size() < 10;
             a = nextListenAttempt(*a, c.denied, options))
            tries.push_back(*a);
        EXPECT_EQ(tries, c.tries) << c.port << " given " << c.given << " bind " << c.bind;
    }
}

TEST(HttpRuntime, ListensAndClosesOnAFreePort) {
    auto app = testing::coreApplication();
    ServeOptions options;
    // Port 0 lets the system pick a free port. Marking it as given keeps the privilege fallback
    // out of play.
    options.httpPort = 0;
    options.httpPortGiven = true;
    DeviceRuntime runtime(options);
    HttpRuntime http(runtime);
    const ListenResult result = http.listen();
    ASSERT_TRUE(result);
    EXPECT_EQ(result.host, ListenResult::Host::Every);
    EXPECT_NE(result.port, 0);
    EXPECT_FALSE(result.movedFromPrivileged);
    EXPECT_EQ(http.address(), "http://127.0.0.1:" + QString::number(result.port) + "/");
    http.closeAll();
    EXPECT_FALSE(http.listening());
    EXPECT_EQ(http.address(), "");
}

}  // namespace
}  // namespace brindlecor::server
