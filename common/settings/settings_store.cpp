/*
 * Implements SettingsStore on the file helpers and SettingsText: load reads the file and rebuilds
 * the parsed text and the list of problems, the getters answer from that parsed text, and each
 * change takes the lock, loads again, edits the text and writes it atomically. A file that could
 * not be read leaves the text empty and blocks every write.
 */
#include "common/settings/settings_store.h"

#include <cstring>

#include "common/settings/settings_file.h"
#include "common/system/atomic_file.h"
#include "common/text/echo_text.h"

namespace brindlecor {

SettingsStore SettingsStore::forApplication(std::string_view application) {
    return SettingsStore(settingsFolder() + "/" + std::string(application) + ".conf");
}

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {
    load();
}

void SettingsStore::load() {
    SettingsFileRead read = readSettingsFile(path_);
    unreadable_ = std::move(read.unreadable);
    text_ = SettingsText(read.bytes);
    // problems_ is rebuilt on every load, so it describes only the latest read; an unreadable file
    // gives one entry with no key, which makes mayHide true for any key.
    problems_.clear();
    if (unreadable_) problems_.push_back({std::nullopt, "settings file " + path_ + " " + *unreadable_});
    for (const SettingsLineProblem& line : text_.problems())
        problems_.push_back({line.key, "settings file " + path_ + ", line " + std::to_string(line.line) +
                                           ": " + line.reason});
}

std::string SettingsStore::getSetting(std::string_view key, std::string_view defaultValue) const {
    auto value = text_.value(key);
    return value ? std::move(*value) : std::string(defaultValue);
}

bool SettingsStore::contains(std::string_view key) const {
    return text_.value(key).has_value();
}

std::string SettingsStore::unreadableValue(std::string_view key, std::string_view value,
                                           std::string_view what) const {
    return "the setting " + std::string(key) + " " + quotedExcerpt(value) + " in " + path_ + " is not " +
           std::string(what);
}

bool SettingsStore::mayHide(std::string_view key) const {
    for (const SettingsProblem& problem : problems_)
        if (!problem.key || sameSettingKey(*problem.key, key)) return true;
    return false;
}

bool SettingsStore::saveSetting(std::string_view key, std::string_view value) {
    // The lock comes before load, so the read, the edit and the rename happen with no other
    // locking process in between.
    const SettingsFileLock lock(path_);
    load();  // another process of the same program may have written since
    if (refuseUnreadable()) return false;
    text_.set(key, value);
    return store(lock.error());
}

bool SettingsStore::deleteSetting(std::string_view key) {
    const SettingsFileLock lock(path_);
    load();
    if (refuseUnreadable()) return false;
    // Removing an absent key writes nothing and counts as success.
    if (!text_.remove(key)) return true;
    return store(lock.error());
}

bool SettingsStore::refuseUnreadable() {
    if (!unreadable_) return false;
    // Writing would lose whatever the file holds; it stays for the user to look at.
    lastError_ = "Cannot write settings file " + path_ + ": it " + *unreadable_ + ", so it is left as it is";
    return true;
}

bool SettingsStore::store(int lockError) {
    const std::string failure = "Cannot write settings file " + path_ + ": ";
    std::error_code error;
    if (!writeFileAtomically(settingsWriteTarget(path_), text_.bytes(), error)) {
        // The write's own error comes first, then why the lock file could not be made, then a
        // generic reason.
        const std::string reason = error            ? error.message()
                                   : lockError != 0 ? std::string(std::strerror(lockError))
                                                    : std::string("the file could not be replaced");
        lastError_ = failure + reason;
        return false;
    }
    // A successful write clears the message of any earlier failure.
    lastError_.clear();
    return true;
}

}  // namespace brindlecor
