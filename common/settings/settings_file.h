// The file behind the settings store as the system keeps it: the folder of the per-user settings, reading
// the file whole without waiting, the lock that one change is made under, and where a rewrite goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brindlecor {

// The folder of every program's settings file: $XDG_CONFIG_HOME, ~/.config, or "." without a home; on
// Windows %APPDATA%\Brindlecor.
std::string settingsFolder();
// The folder of per-user caches, which may be deleted at any time: $XDG_CACHE_HOME or ~/.cache; on Windows
// %LOCALAPPDATA%. "" when none is known.
std::string cacheFolder();

struct SettingsFileRead {
    std::string bytes;
    std::optional<std::string> unreadable;  // why the file that is there could not be read
};

// The bytes of the settings file; none when there is no file. Only a regular file is opened, and without
// blocking, so that a FIFO or a device put in its place cannot hold the program up.
SettingsFileRead readSettingsFile(const std::string& path);

// Holds the advisory lock of a settings file (a lock file beside it, its folder made when missing) from the
// read to the rename of one change, so that two processes changing the file at once both keep their change.
class SettingsFileLock {
  public:
    explicit SettingsFileLock(const std::string& settingsPath);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;
    // The errno of a lock file that could not be made (a folder we cannot write: the write that follows
    // fails, and this tells why); 0 when it is held.
    int error() const { return error_; }

  private:
    std::intptr_t held_ = -1;  // the descriptor or handle of the lock file
    int error_ = 0;
};

// Where a rewrite goes: through a symbolic link to its target, so that the link stays a link.
std::string settingsWriteTarget(const std::string& path);

}  // namespace brindlecor
