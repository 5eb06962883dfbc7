// What whole-file replacement does alike on every system: the temporary file's name, and the short forms.
#include <cstdio>
#include <random>

#include "common/system/atomic_file.h"
#include "common/system/temporary_name.h"

namespace brindlecor {

std::string temporaryNameFor(const std::string& path) {
    static thread_local std::mt19937 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    return path + suffix;
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::error_code& error) {
    return writeFileAtomically(path, bytes, error, TemporaryFile::Unnamed);
}

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    std::error_code error;
    return writeFileAtomically(path, bytes, error);
}

}  // namespace brindlecor
