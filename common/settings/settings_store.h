// The per-user settings of one program: key/value byte strings in section "Config" of a small text file
// under the XDG config folder, read as settings_text.h reads it. Keys compare case-insensitively; values
// round-trip all 256 byte values. What cannot be read is never lost: a line that cannot be read is kept
// where it is by every rewrite, and a file that cannot be read at all (not a regular file, too large, no
// permission) reads as defaults and is never written over. Each change is read, made and written under a
// lock file beside the settings file, then renamed into place (into the target of a symbolic link).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings/settings_text.h"

namespace brindlecor {

// A settings file larger than this is not read: no settings file of these programs comes near it.
inline constexpr size_t kMaxSettingsFileSize = 1 << 20;

// Something of the settings file that could not be read.
struct SettingsProblem {
    std::optional<std::string> key;  // the key it concerns, when that can be told
    std::string text;  // "settings file PATH, line 3: ..." or "settings file PATH is not a regular file"
};

class SettingsStore {
  public:
    // The store of an application ("Tamarquill", "BrindlecorPC"):
    // $XDG_CONFIG_HOME/<application>.conf, or ~/.config/<application>.conf.
    static SettingsStore forApplication(std::string_view application);

    explicit SettingsStore(std::string filePath);

    // The value stored under key, or defaultValue when the key is absent.
    std::string getSetting(std::string_view key, std::string_view defaultValue) const;
    // Whether a value is stored under key, an empty one included.
    bool contains(std::string_view key) const;

    // Stores value under key, replacing an entry whose key differs only in case. Returns false and sets
    // lastError() when the file cannot be written.
    bool saveSetting(std::string_view key, std::string_view value);

    // Removes key; a missing key is no error. Returns false and sets lastError() when the file cannot be
    // written.
    bool deleteSetting(std::string_view key);

    const std::string& path() const { return path_; }
    // "Cannot write settings file PATH: REASON", the reason being the system's or why the file is left alone.
    const std::string& lastError() const { return lastError_; }

    // What the file held that could not be read, as last read; empty when all of it was read.
    const std::vector<SettingsProblem>& problems() const { return problems_; }
    bool damaged() const { return !problems_.empty(); }
    // The message for a value that the program cannot use: the setting KEY "VALUE" in PATH is not WHAT.
    std::string unreadableValue(std::string_view key, std::string_view value, std::string_view what) const;

    // True when the file may give key a value that could not be read: the file could not be read at all, or
    // a line that could not be read sets key or a key that cannot be told.
    bool mayHide(std::string_view key) const;

  private:
    void load();
    // True, with lastError() set, when the file is there but could not be read.
    bool refuseUnreadable();
    bool store(int lockError);

    std::string path_;
    SettingsText text_;
    std::optional<std::string> unreadable_;  // why the file as a whole could not be read
    std::vector<SettingsProblem> problems_;
    std::string lastError_;
};

}  // namespace brindlecor
