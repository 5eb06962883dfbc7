#include "builder/http_files/gzip_cache.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/system/atomic_file.h"
#include "common/system/native_path.h"
#include "common/system/regular_file_reader.h"

namespace brindlecor::builder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntryMark = "tamarquill gzip cache 1\n";
constexpr std::string_view kNoGzip = "-";
// A body is at most a megabyte, so an entry of more is none of ours.
constexpr size_t kLargestEntry = 4u << 20;

std::string hex16(uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
    return text;
}

// Takes the text up to the next line end off the front of rest.
std::optional<std::string_view> takeLine(std::string_view& rest) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
}

std::optional<size_t> count(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

// FNV-1a over the bytes, 64 bits: a stable name for an entry (collisions only cost a miss).
uint64_t fnv1a64(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ull) {
    for (const char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

GzipCache::GzipCache(const BodyCompressor& inner, std::string folder, uint64_t folderBytes)
    : inner_(inner), folder_(std::move(folder)), folderBytes_(folderBytes), identity_(inner.identity()) {}

std::optional<std::string> GzipCache::gzip(std::string_view body) const {
    if (identity_.empty()) {
        ++counts_.compressed;
        return inner_.gzip(body);
    }
    if (const auto kept = memory_.find(body); kept != memory_.end()) {
        ++counts_.fromMemory;
        kept->second.usedThisMake = true;
        return kept->second.gzip;
    }
    std::optional<Kept> kept = fromFolder(body);
    if (kept) {
        ++counts_.fromFolder;
    } else {
        ++counts_.compressed;
        kept = Kept{inner_.gzip(body), true};
        toFolder(body, kept->gzip);
    }
    return memory_.emplace(std::string(body), std::move(*kept)).first->second.gzip;
}

void GzipCache::endMake() {
    std::erase_if(memory_, [](const auto& entry) { return !entry.second.usedThisMake; });
    for (auto& [body, kept] : memory_) kept.usedThisMake = false;
    if (addedToFolder_) trimFolder();
    addedToFolder_ = false;
}

std::string GzipCache::entryPath(std::string_view body) const {
    std::string key = identity_;
    key += '\0';
    return folder_ + "/" + hex16(fnv1a64(body, fnv1a64(key))) + ".gz";
}

// The mark, the identity, the body's length, the gzip's length (or "-" for none), the body, the gzip, and a
// check of all of it, so that a flipped bit is not taken for an answer.
std::string GzipCache::entryBytes(std::string_view body, const std::optional<std::string>& gzip) const {
    std::string entry(kEntryMark);
    entry += identity_ + "\n" + std::to_string(body.size()) + "\n";
    entry += (gzip ? std::to_string(gzip->size()) : std::string(kNoGzip)) + "\n";
    entry += body;
    if (gzip) entry += *gzip;
    entry += hex16(fnv1a64(entry)) + "\n";
    return entry;
}

std::optional<GzipCache::Kept> GzipCache::fromFolder(std::string_view body) const {
    if (folder_.empty() || !folderUsable_) return std::nullopt;
    const std::string path = entryPath(body);
    // A missing entry is refused like any file that is not a regular one.
    const RegularFileRead read = readRegularFile(path, kLargestEntry, "cache entry");
    if (!read.ok() || read.bytes.size() < 17) return std::nullopt;
    const std::string_view entry(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
    const std::string_view checked = entry.substr(0, entry.size() - 17);
    if (entry.substr(entry.size() - 17) != hex16(fnv1a64(checked)) + "\n") return std::nullopt;
    std::string_view rest = checked;
    if (!rest.starts_with(kEntryMark)) return std::nullopt;
    rest.remove_prefix(kEntryMark.size());
    const auto identity = takeLine(rest);
    const auto bodySize = takeLine(rest);
    const auto gzipSize = takeLine(rest);
    if (!identity || *identity != identity_ || !bodySize || count(*bodySize) != body.size() || !gzipSize)
        return std::nullopt;
    if (rest.substr(0, body.size()) != body) return std::nullopt;
    rest.remove_prefix(body.size());
    Kept kept;
    if (*gzipSize != kNoGzip) {
        if (count(*gzipSize) != rest.size()) return std::nullopt;
        kept.gzip = std::string(rest);
    } else if (!rest.empty()) {
        return std::nullopt;
    }
    // Used now: the folder is trimmed by the entries used longest ago.
    std::error_code ec;
    fs::last_write_time(nativePath(path), fs::file_time_type::clock::now(), ec);
    return kept;
}

void GzipCache::toFolder(std::string_view body, const std::optional<std::string>& gzip) const {
    if (folder_.empty() || !folderUsable_) return;
    std::error_code ec;
    fs::create_directories(nativePath(folder_), ec);
    // A folder that cannot be had costs the makes their time, never their images.
    if (ec || !writeFileAtomically(entryPath(body), entryBytes(body, gzip), ec)) {
        folderUsable_ = false;
        return;
    }
    addedToFolder_ = true;
}

void GzipCache::trimFolder() const {
    struct Found {
        fs::path path;
        fs::file_time_type used;
        uint64_t bytes;
    };
    std::vector<Found> entries;
    uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(nativePath(folder_), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".gz") continue;
        std::error_code statError;
        const uint64_t bytes = it->file_size(statError);
        const fs::file_time_type used = it->last_write_time(statError);
        if (statError) continue;
        entries.push_back({it->path(), used, bytes});
        total += bytes;
    }
    if (total <= folderBytes_) return;
    std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) { return a.used < b.used; });
    // Down to three quarters, so that the next makes do not trim again at once.
    for (const Found& entry : entries) {
        if (total <= folderBytes_ / 4 * 3) break;
        std::error_code removeError;
        if (fs::remove(entry.path, removeError)) total -= entry.bytes;
    }
}

}  // namespace brindlecor::builder
