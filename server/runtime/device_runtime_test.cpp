/*
 * Tests DeviceRuntime under a core application. Device effects must reach each registered
 * DeviceEffects object in registration order. Visits must update the last visitor, the access
 * count and the visited signal. A missing image must be refused with its path, leaving nothing to
 * reload.
 */
#include "server/runtime/device_runtime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/core_application.h"

namespace brindlecor::server {
namespace {

// Records each effect as its name and kind in one shared vector, so the order across both objects
// shows in a single list.
struct Log : DeviceEffects {
    Log(std::vector<std::string>& events, std::string name) : events(events), name(std::move(name)) {}
    void serialOutput(uint8_t byte) override { events.push_back(name + " serial " + std::to_string(byte)); }
    void sendOutgoingDatagram() override { events.push_back(name + " datagram"); }
    void resetSerialPort() override { events.push_back(name + " reset"); }
    std::vector<std::string>& events;
    std::string name;
};

TEST(DeviceRuntime, ForwardsDeviceEffectsToEveryRegisteredObjectInOrder) {
    auto app = testing::coreApplication();
    DeviceRuntime runtime(ServeOptions{});
    std::vector<std::string> events;
    Log first(events, "first"), second(events, "second");
    runtime.addEffects(&first);
    runtime.addEffects(&second);
    // Registering first a second time adds no entry: the expected list has each effect once per
    // object.
    runtime.addEffects(&first);  // once is enough
    runtime.device().ramWrite(0xFF19, 'A');
    runtime.device().ramWrite(0xFF1E, 1);
    runtime.device().reset();
    // From here only second hears effects, so the 'B' write appears as 66 for second alone.
    runtime.removeEffects(&first);
    runtime.device().ramWrite(0xFF19, 'B');
    EXPECT_EQ(events, (std::vector<std::string>{"first serial 65", "second serial 65", "first datagram",
                                                "second datagram", "first reset", "second reset",
                                                "second serial 66"}));
}

TEST(DeviceRuntime, VisitsKeepTheLastVisitorAndTheAccessCount) {
    auto app = testing::coreApplication();
    DeviceRuntime runtime(ServeOptions{});
    runtime.setPrintVisits(false);
    int signalled = 0;
    QObject::connect(&runtime, &DeviceRuntime::visited, [&] { ++signalled; });
    EXPECT_EQ(runtime.accessCount(), 0);
    // Two visits give a count of 2, two visited signals and a text of hh:mm:ss, six spaces, then
    // 2.
    runtime.recordVisit("192.168.0.40");
    runtime.recordVisit("10.0.0.7");
    EXPECT_EQ(runtime.lastVisitor(), "10.0.0.7");
    EXPECT_EQ(runtime.accessCount(), 2);
    EXPECT_EQ(signalled, 2);
    EXPECT_TRUE(std::regex_match(runtime.accessCountText(), std::regex(R"(\d\d:\d\d:\d\d      2)")))
        << runtime.accessCountText();
}

TEST(DeviceRuntime, OpenImageRefusesAndKeepsTheDevice) {
    auto app = testing::coreApplication();
    DeviceRuntime runtime(ServeOptions{});
    // The refused open does not become the last opened image, so the reload afterwards has nothing
    // to read and returns no error.
    const auto error = runtime.openImage("/nonexistent/site.kvb");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("/nonexistent/site.kvb"), std::string::npos);
    EXPECT_FALSE(runtime.reload()) << "nothing to reload";
}

}  // namespace
}  // namespace brindlecor::server
