// The small site that the HTTP responder's tests and its fuzz target both serve: RAM values of every width
// and a set bit, an object of each kind on them and one whose value would be read past 0xFFFF, and a file of
// each kind the responder tells apart by its content (an XML page, a page that writes its own status line, a
// page whose code faults). Each adds the pages and objects that only it needs.
#pragma once

#include "server/emulation/image_fixture.h"

namespace brindlecor::testing {

inline ImageFixture httpSiteFixture() {
    ImageFixture site;
    site.ram(0x40, "\xC8")              // 200
        .ram(0x42, "\xFF\xFF")          // -1
        .ram(0x44, "\x00\x00\x00\x80")  // INT32_MIN
        .ram(0x48, "Hi")
        .ram(0x2E0, "\x02")  // bit 1
        .object("temp", 0x40, 1, 0x21)
        .object("level", 0x42, 2, 0x22)
        .object("total", 0x44, 4, 0xA4)
        .object("greeting", 0x48, 4, 0x27)
        .object("lamp", 1, 1, 0x20)
        .object("code", 0x4C, 1, 0x23)
        .object("edge", 0xFFFF, 2, 0x22)
        .file("data.xml", 0x40, "<t>^\x83\x40\x00\x98</t>")
        .file("raw.htm", 0x40, "HTTP/1.0 302 Found\r\n\r\n")
        .file("bad.htm", 0x40, "x^\x8C\x00\xB0\x98");
    return site;
}

}  // namespace brindlecor::testing
