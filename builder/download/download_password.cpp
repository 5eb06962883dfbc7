/*
 * Turns a clear download password into the 16 bytes that requests carry, and keeps those bytes in
 * the settings store. fixedField cuts or pads the text, and the result is either the all-0xFF
 * "none" pattern or the scrambled field.
 */
#include "builder/download/download_password.h"

#include <algorithm>

#include "common/format/password.h"

namespace brindlecor::builder {

PasswordBytes downloadPasswordBytes(std::string_view clear) {
    const std::string field = fixedField(clear, image::kPasswordSize);
    PasswordBytes bytes;
    // Both an empty answer, padded to 16 spaces, and 16 x 0xFF mean none.
    if (isAllSpaces(field) || isNoPassword(field)) {
        bytes.fill(image::kNoPasswordByte);
        return bytes;
    }
    return scramblePassword(field);
}

bool isNoDownloadPassword(const PasswordBytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == image::kNoPasswordByte; });
}

PasswordBytes enterDownloadPassword(std::string_view clear, SettingsStore& settings, std::string& error) {
    const PasswordBytes bytes = downloadPasswordBytes(clear);
    // None is stored as the key's absence rather than as 0xFF bytes; loadDownloadPassword then
    // falls back to noPasswordField.
    const bool stored = isNoDownloadPassword(bytes)
                            ? settings.deleteSetting(kPasswordKey)
                            : settings.saveSetting(kPasswordKey, std::string(bytes.begin(), bytes.end()));
    error = stored ? std::string() : settings.lastError();
    return bytes;
}

PasswordBytes loadDownloadPassword(const SettingsStore& settings) {
    const std::string field = fixedField(
        settings.getSetting(kPasswordKey, noPasswordField(image::kPasswordSize)), image::kPasswordSize);
    PasswordBytes bytes;
    std::copy(field.begin(), field.end(), bytes.begin());
    return bytes;
}

}  // namespace brindlecor::builder
