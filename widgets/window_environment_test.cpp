/*
 * Runs displayAvailable over a table of environments through fakeEnv, which reads a map the test
 * refills for each case, and checks the text of noDisplayMessage.
 */
#include "widgets/window_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace brindlecor {
namespace {

// Global because EnvironmentReader is a plain function pointer, which cannot capture state.
std::map<std::string, std::string> environment;

const char* fakeEnv(const char* name) {
    const auto it = environment.find(name);
    // An unset name gives null, as the real environment does; a variable set to "" gives an empty
    // text, which isSet treats as unset.
    return it == environment.end() ? nullptr : it->second.c_str();
}

TEST(WindowEnvironment, DisplayAvailableFollowsThePlatformChoice) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        {"", "", nullptr, false},
        {nullptr, nullptr, "offscreen", true},
        {nullptr, nullptr, "xcb", false},
        {":1", nullptr, "xcb", true},
        {":1", nullptr, "wayland", false},
        {nullptr, nullptr, "wayland;xcb", false},
        {":1", nullptr, "wayland;xcb", true},
        {nullptr, nullptr, "vnc:size=800x600", true},
        {nullptr, nullptr, "", false},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that variables from the case before do not leak into it.
        environment.clear();
        if (c.display) environment["DISPLAY"] = c.display;
        if (c.wayland) environment["WAYLAND_DISPLAY"] = c.wayland;
        if (c.platform) environment["QT_QPA_PLATFORM"] = c.platform;
        // The failure message names the case as DISPLAY, WAYLAND_DISPLAY and platform, with "-"
        // for unset.
        EXPECT_EQ(displayAvailable(fakeEnv), c.available)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.platform ? c.platform : "-");
    }
    EXPECT_EQ(noDisplayMessage("tamarquill make"),
              "cannot open a window: no display (set DISPLAY or run a command such as 'tamarquill make')");
}

}  // namespace
}  // namespace brindlecor
