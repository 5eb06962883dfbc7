// Small sites that the HTTP tests serve. httpSiteFixture, which the fuzz target serves too: RAM values of
// every width and a set bit, an object of each kind on them and one whose value would be read past 0xFFFF,
// and a file of each kind the responder tells apart by its content (an XML page, a page that writes its own
// status line, a page whose code faults); each test adds the pages and objects that only it needs.
// protectedSiteFixture: a password-marked folder and the credentials that open it.
#pragma once

#include <string>
#include <string_view>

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

// A site with a password-marked folder: a page and a form handler there that shows the object temp (RAM
// 0x40), a page outside it, the device name given, and the credentials user:pass (access) and root:Secret
// (master).
inline ImageFixture protectedSiteFixture(std::string_view deviceName) {
    const std::string access = "dXNlcjpwYXNz";      // user:pass
    const std::string master = "cm9vdDpTZWNyZXQ=";  // root:Secret
    ImageFixture site;
    site.config(image::kDeviceNameAddress, deviceName)
        .config(image::kAccessCredentialAddress,
                access + std::string(image::kCredentialSize - access.size(), ' '))
        .config(image::kMasterCredentialAddress,
                master + std::string(image::kCredentialSize - master.size(), ' '))
        .object("temp", 0x40, 1, 0x21)
        .file("index.htm", 0x40, "open")
        .file("admin/index.htm", 0x48, "secret")
        .file("admin/set.kvi", 0x18, "set ^\x83\x40\x00\x98");
    return site;
}

}  // namespace brindlecor::testing
