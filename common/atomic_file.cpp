/*
 * Writes a file by way of a temporary file beside it. The bytes go to the temporary, which is
 * renamed over the target only when both the write and the close succeeded. Otherwise the
 * temporary is removed.
 */
#include "common/atomic_file.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace brindlecor {

namespace {

std::string temporaryNameBeside(const std::string& path) {
    std::random_device random;
    char suffix[32];
    // A random 32-bit suffix, e.g. out.kvb.1a2b3c4d.part, makes it unlikely that two writers share
    // one temporary.
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    return path + suffix;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string temporary = temporaryNameBeside(path);
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    std::error_code ec;
    if (written && closed) {
        std::filesystem::rename(temporary, path, ec);
        if (!ec) return true;
    }
    // Reached on any failure after the open, so the partial temporary does not stay beside the
    // target.
    std::filesystem::remove(temporary, ec);
    return false;
}

}  // namespace brindlecor
