// Fuzz target: the input as a settings file read by the store, one change written back and read again
// (the other settings read as before); and the input as a value, which must come back byte for byte.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "common/settings/settings_store.h"
#include "fuzz/fuzz_target.h"

namespace {

// A private folder for the settings file, removed when the fuzzer exits.
struct ScratchFolder {
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() / ("settings-fuzz-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

}  // namespace

BRINDLECOR_FUZZ_TARGET(fuzzSettings) {
    static const ScratchFolder folder;
    static const std::string path = (folder.path / "Fuzz.conf").string();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
        if (!out) std::abort();
    }
    brindlecor::SettingsStore store(path);
    // Lines that cannot be read stay where they are, and the rest of the file reads the same after a change.
    const std::string before = store.getSetting("Password", "<absent>");
    if (!store.saveSetting("Fuzz", input)) std::abort();
    const brindlecor::SettingsStore after(path);
    if (after.getSetting("fuzz", "") != input) __builtin_trap();
    if (after.getSetting("Password", "<absent>") != before) __builtin_trap();

    if (brindlecor::unescapeSetting(brindlecor::escapeSetting(input)) != input) __builtin_trap();
    return 0;
}
