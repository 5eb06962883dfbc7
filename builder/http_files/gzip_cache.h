// The gzip of each body made once: a compressor in front of another that keeps what it answered, in memory
// for the makes of one watch, and in a folder on disk for separate makes. A make that finds a body there
// writes the same image as one that compressed it, since an entry is taken only when it holds exactly the
// body and the compressor's identity that asked; one that is damaged or was cut short is made again. Makes
// that share the folder write each entry whole under its final name, so none ever reads half of one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "builder/http_files/body_compressor.h"

namespace brindlecor::builder {

// The most bytes the folder keeps; beyond it, the entries used longest ago are removed.
constexpr uint64_t kGzipCacheFolderBytes = 64ull << 20;

class GzipCache final : public BodyCompressor {
  public:
    // inner must outlive the cache. folder: where entries are kept on disk, made when first needed; "" keeps
    // them in memory only; folderBytes: the most it keeps. A compressor without an identity is asked every
    // time.
    explicit GzipCache(const BodyCompressor& inner, std::string folder = {},
                       uint64_t folderBytes = kGzipCacheFolderBytes);

    std::optional<std::string> gzip(std::string_view body) const override;
    std::string identity() const override { return identity_; }

    // After each make: what it did not ask for is forgotten in memory, and the folder is kept within its
    // bytes when the make added to it.
    void endMake();

    struct Counts {
        uint64_t fromMemory = 0;
        uint64_t fromFolder = 0;
        uint64_t compressed = 0;  // asked of the inner compressor
    };
    const Counts& counts() const { return counts_; }

  private:
    struct Kept {
        std::optional<std::string> gzip;
        bool usedThisMake = true;
    };
    std::optional<Kept> fromFolder(std::string_view body) const;
    void toFolder(std::string_view body, const std::optional<std::string>& gzip) const;
    std::string entryPath(std::string_view body) const;
    std::string entryBytes(std::string_view body, const std::optional<std::string>& gzip) const;
    void trimFolder() const;

    const BodyCompressor& inner_;
    std::string folder_;
    uint64_t folderBytes_;
    std::string identity_;
    // Looked up by the body as it is, without a copy of it (bodies are up to a megabyte).
    struct BodyHash {
        using is_transparent = void;
        size_t operator()(std::string_view body) const { return std::hash<std::string_view>{}(body); }
    };
    mutable std::unordered_map<std::string, Kept, BodyHash, std::equal_to<>> memory_;
    mutable Counts counts_;
    mutable bool folderUsable_ = true;
    mutable bool addedToFolder_ = false;
};

}  // namespace brindlecor::builder
