// A bench over the HTTP test site with a form handler, for the bench's own tests and the windows built on
// it: temp (Byte at 0x40), level (Integer at 0x42) and greeting (String at 0x48) are named as a symbol file
// would name them, the site's other objects go by their hashes.
#pragma once

#include <gtest/gtest.h>

#include "server/bench/device_bench.h"
#include "server/bench/request_log.h"
#include "server/bench/serial_log.h"
#include "server/emulation/device.h"
#include "server/emulation/http_site_fixture.h"
#include "server/emulation/image_fixture.h"

namespace brindlecor::testing {

struct NamedBench {
    NamedBench() {
        EXPECT_FALSE(device.loadImage(httpSiteFixture().file("set.kvi", 0x10, "^\x83\x40\x00\x98").bytes()));
        bench.attachNames({symbolFor("temp", 0x40, 1, 0x21), symbolFor("level", 0x42, 2, 0x22),
                           symbolFor("greeting", 0x48, 4, 0x27)});
    }
    server::Device device;
    server::RequestLog requests;
    server::SerialLog serial;
    server::DeviceBench bench{device, requests, serial};
};

}  // namespace brindlecor::testing
