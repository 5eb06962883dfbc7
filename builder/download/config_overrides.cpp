/*
 * Turns the override texts of a download into configuration fields (device address, bytes, log
 * text) and writes them into a copy of the image. encodeOverrides goes through the kinds in enum
 * order and passes each present text to applicableOverride. That function adds the strict number
 * check for P1 and hands on to encodeOverride, which refuses control characters and then converts
 * by kind, leaving credentials to credential. applyOverrides writes each resulting field into the
 * copy at its address minus the image base, and overrideLogLine labels a field with the name of
 * its settings key.
 */
#include "builder/download/config_overrides.h"

#include <algorithm>

#include "builder/definitions/credentials.h"
#include "common/format/image_layout.h"
#include "common/format/password.h"
#include "common/text/echo_text.h"
#include "common/text/ip_text.h"
#include "common/text/number_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace img = brindlecor::image;
namespace keys = brindlecor::settings;

namespace {

// Copies the characters byte for byte, with no padding or terminator.
std::vector<uint8_t> bytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The checks run in a fixed order (length, then 7-bit ASCII, then the colon), so a text failing
// several reports the first. A test shows a 24-character text accepted and 25 refused.
std::optional<FieldOverride> credential(OverrideKind kind, std::string_view text, std::string& reason) {
    if (text.size() > kMaxCredentialLength) {
        reason = "longer than 24 characters";
        return std::nullopt;
    }
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        reason = "has a character that is not 7-bit ASCII";
        return std::nullopt;
    }
    const size_t colon = text.find(':');
    // A browser always sends a user name and a password with ":" between; a field without one opens nothing.
    if (!text.empty() && colon == std::string_view::npos) {
        reason = "not Username:Password";
        return std::nullopt;
    }
    // Only the two credential kinds reach here, so anything other than the access password is the
    // master password's field.
    const uint32_t address =
        kind == OverrideKind::AccessPassword ? img::kAccessCredentialAddress : img::kMasterCredentialAddress;
    // The log text never holds the password: "admin:pw" is shown as "admin:********".
    const std::string shown = text.empty() ? "none" : maskedCredential(text);
    return FieldOverride{kind, address, bytesOf(credentialField(text)), shown};
}

}  // namespace

// Cuts at the first colon only, so the password may itself contain ":"; ":pw" gives ":********".
std::string maskedCredential(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return "********";
    return std::string(text.substr(0, colon)) + ":********";
}

const keys::Key& overrideKey(OverrideKind kind) {
    // Indexed by the enum value, so the order of this table must follow the order of the
    // OverrideKind enumerators.
    static const keys::Key* const table[kOverrideCount] = {
        &keys::kOverrideDefaultIpAddress, &keys::kOverrideDeviceName,
        &keys::kOverrideInitializeP1,     &keys::kOverrideDhcp,
        &keys::kOverrideAccessPassword,   &keys::kOverrideMasterPassword,
    };
    return *table[static_cast<int>(kind)];
}

std::optional<int> initializeP1Number(std::string_view text) {
    // Accepts whatever readRoundedInteger reads, then keeps only values that fit 16 bits signed;
    // 32767 passes and -32769 fails.
    const auto value = readRoundedInteger(text);
    if (!value || *value < -32768 || *value > 32767) return std::nullopt;
    return *value;
}

std::optional<FieldOverride> encodeOverride(OverrideKind kind, std::string_view text, std::string& reason) {
    // A device puts its name into the headers of its answers: a line end there would add headers of the
    // text's own. No field of the configuration has a use for any control character.
    if (const size_t at = findControlCharacter(text); at != std::string_view::npos) {
        // Only the first control character is named in the reason, spelled out, for example "\\r".
        reason = "has a control character (" + controlsSpelledOut(text.substr(at, 1)) + ")";
        return std::nullopt;
    }
    switch (kind) {
        case OverrideKind::DeviceName:
            // A name of exactly 64 characters is accepted; fixedField pads a shorter one with
            // spaces to fill the field.
            if (text.size() > img::kDeviceNameSize) {
                reason = "longer than 64 characters";
                return std::nullopt;
            }
            return FieldOverride{kind, img::kDeviceNameAddress,
                                 bytesOf(fixedField(text, img::kDeviceNameSize)), std::string(text)};
        case OverrideKind::DefaultIpAddress: {
            const auto value = IP_to_Long(text);
            if (!value) {
                reason = "not an IP address: a number is above 255";
                return std::nullopt;
            }
            if (!hasFourOctets(text)) {
                reason = "not an IP address: it has fewer than four numbers";
                return std::nullopt;
            }
            std::vector<uint8_t> bytes(img::kInitialIpSize);
            for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(*value >> (8 * k));
            // The log shows the address as Long_to_IP writes it back, not as typed.
            return FieldOverride{kind, img::kInitialIpAddress, bytes, Long_to_IP(*value)};
        }
        case OverrideKind::Dhcp: {
            // Case-insensitive: "On", "ON" and "on" are all accepted; the log always shows "ON" or
            // "OFF".
            const std::string word = lowerCase(text);
            if (word != "on" && word != "off") {
                reason = "not On or Off";
                return std::nullopt;
            }
            const bool on = word == "on";
            return FieldOverride{
                kind, img::kDhcpAddress, {on ? img::kFlagOn : img::kFlagOff}, on ? "ON" : "OFF"};
        }
        case OverrideKind::InitializeP1: {
            const auto value = initializeP1Number(text);
            if (!value) {
                reason = "not a number from -32768 to 32767";
                return std::nullopt;
            }
            return FieldOverride{
                kind, img::kPortInitAddress, {static_cast<uint8_t>(*value & 0xFF)}, decimal(*value)};
        }
        case OverrideKind::AccessPassword:
        case OverrideKind::MasterPassword:
            return credential(kind, text, reason);
    }
    // Reached only for a value outside the enumerators; reason is then left unchanged.
    return std::nullopt;
}

std::optional<FieldOverride> applicableOverride(OverrideKind kind, std::string_view text,
                                                std::string& reason) {
    // The whole-number check is skipped when a control character is present, so such a text gets
    // encodeOverride's control-character reason instead.
    if (kind == OverrideKind::InitializeP1 && findControlCharacter(text) == std::string_view::npos &&
        !isNumberText(text)) {
        reason = "not a number: write it in decimal, or in hexadecimal after &H or octal after &O";
        return std::nullopt;
    }
    return encodeOverride(kind, text, reason);
}

OverrideEncoding encodeOverrides(const OverrideTexts& texts) {
    OverrideEncoding encoding;
    // Absent texts are skipped. The first refusal clears every field already encoded, so a failed
    // encoding never carries a partial set; the refusing kind and its reason come back instead.
    for (int i = 0; i < kOverrideCount; ++i) {
        if (!texts[i]) continue;
        const auto kind = static_cast<OverrideKind>(i);
        auto field = applicableOverride(kind, *texts[i], encoding.reason);
        if (!field) {
            encoding.failed = kind;
            encoding.fields.clear();
            return encoding;
        }
        encoding.fields.push_back(std::move(*field));
    }
    return encoding;
}

std::vector<uint8_t> applyOverrides(std::span<const uint8_t> image, std::span<const FieldOverride> fields) {
    std::vector<uint8_t> out(image.begin(), image.end());
    for (const FieldOverride& field : fields) {
        // A field at address 4000h lands at offset 0 in the tests, and P1 at 4067h at offset 67h.
        const size_t offset = field.address - img::kImageBase;
        // The image grows only as far as the field needs, filling the gap with erased bytes; a
        // longer image keeps its length.
        if (out.size() < offset + field.bytes.size()) out.resize(offset + field.bytes.size(), img::kErased);
        std::copy(field.bytes.begin(), field.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return out;
}

std::string overrideLogLine(const FieldOverride& field) {
    // For the device name set to "Lab" this gives "Override: Device Name - Lab" followed by CR LF.
    return "Override: " + std::string(overrideKey(field.kind).name) + " - " + field.shown + "\r\n";
}

}  // namespace brindlecor::builder
