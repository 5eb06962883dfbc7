// What a make works from: the object table filled by the definitions compiler and the build settings that
// directives set. The settings live for the whole builder run; only setStartupDefaults resets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/format/image_layout.h"
#include "common/format/password.h"

namespace brindlecor::builder {

constexpr size_t kMaxObjects = 10000;
constexpr size_t kMaxPageTypes = 100;

// Initial value of an object: none (equ), 8-bit, 16-bit signed, 32-bit signed, or text.
using InitialValue = std::variant<std::monostate, uint8_t, int16_t, int32_t, std::string>;

// The number the make lays for an initial value: a text (a Bit's value as written) read as a number, none
// as 0.
int32_t numericValue(const InitialValue& value);

struct ObjectRecord {
    std::string name;  // lower case
    uint8_t typeCode = image::kTypeBit;
    // The type word that declared it ("dbit", "db", "dhex", "dw", "dd", "ds", "equ"; static text), which the
    // type code alone does not tell: ds 2 and dw both declare an Integer.
    std::string_view typeWord;
    int16_t size = 0;
    int32_t address = 0;  // RAM address; the bit number for a Bit object
    InitialValue initial;
    uint8_t direction = image::kDirectionNone;
    uint8_t secured = 0;  // 0 or 255
    int32_t hash = 0;
    // Where the declaration stands, for messages about the object: an index into the make's reads
    // (MakeFiles), -1 when unknown, and the 1-based line and column of its first character.
    int32_t declaredIn = -1;
    int32_t declaredLine = 0;
    int32_t declaredColumn = 0;
};

// Booleans are 16-bit values as the directives set them: -1 on, 0 off.
struct BuildSettings {
    std::string siteRoot;
    std::string siteFile;
    int16_t dhcpOn = -1;
    std::string initialIp = "192.168.0.200";
    std::string downloadPassword = noPasswordField(image::kPasswordSize);
    int16_t postIrqOn = 0;
    int16_t directionMode = image::kBidirectional;
    int16_t secureMode = 0;
    std::string formatFile;
    std::string exportHeaderFile;
    std::string exportFooterFile;
    std::string exportFile;
    std::string deviceName;
    std::string sitePassword = noPasswordField(image::kPasswordSize);
    int16_t serialHandshakeOn = -1;
    int16_t initializePort = 255;
    int16_t postIrqMask = 0;
    std::string accessPassword = noPasswordField(image::kCredentialSize);
    std::string masterPassword = noPasswordField(image::kCredentialSize);
    std::vector<std::string> pageTypes{"htm", "html", "xml", "wml"};
};

// Every build setting back to its startup default.
inline void setStartupDefaults(BuildSettings& settings) {
    settings = BuildSettings{};
}

}  // namespace brindlecor::builder
