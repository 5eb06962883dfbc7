// The site walk of a make: every file below the site root gets a directory record (site-path hash, file
// flags, offset, stored length) and its stored bytes in the file data buffer; pages are compiled on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/definitions/build_state.h"
#include "builder/files/make_files.h"
#include "builder/http_files/http_answer.h"
#include "builder/log/build_log.h"
#include "builder/site/image_emitter.h"
#include "builder/site/object_index.h"
#include "builder/site/page_compiler.h"

namespace brindlecor::builder {

struct DirectoryRecord {
    int32_t hash = 0;
    uint8_t flags = 0;
    uint32_t offset = 0;   // first stored byte, counted from the start of the file data buffer
    uint32_t length = 0;   // stored bytes
    std::string sitePath;  // the name it is hashed under, e.g. "img/logo.gif"
};

constexpr const char* kPasswordMarkerFile = "passwordrequired";
// The make keeps at most this many directory records, fewer when the table leaves less room in flash.
constexpr size_t kMaxDirectoryRecords = 10000;
// A walk lists at most this many folders: links between folders can make a few of them into very many.
constexpr size_t kMaxSiteFolders = 10000;

// True for the names the walk passes over: definitions files and images (.kvd, .kvb, in any case), so that an
// image may be written into its own site.
bool siteWalkIgnores(const std::string& name);

// True when a file written to path would be stored by the next walk of siteRoot: where a rename puts it
// (the entry itself, not what a link there points to) lies below the root, under a name the walk takes.
bool landsInSite(const std::string& path, const std::string& siteRoot);

class SiteWalker {
  public:
    // maxRecords is the room left for directory entries; the emitter must have the data buffer selected.
    // files, when given, records every folder listed and every file read.
    SiteWalker(const BuildSettings& settings, const std::vector<ObjectRecord>& objects, ImageEmitter& out,
               BuildLog& log, std::vector<DirectoryRecord>& records, size_t maxRecords,
               MakeFiles* files = nullptr);

    // Walks the site root (or any directory below it) depth first, entries in byte-wise name order. Links
    // are followed; one that leads out of the site root, or back to a folder being walked, is warned of, a
    // name that no browser can ask for as well.
    void processSiteDirectory(const std::string& path);

    // From now on static files, and pages without references, outside password-protected folders are
    // stored as HTTP answers and counted in tally; all three must outlive the walker.
    void storeHttpFiles(const HttpFileOptions& options, const BodyCompressor& compressor,
                        HttpFileTally& tally) {
        http_ = &options;
        compressor_ = &compressor;
        tally_ = &tally;
    }

    // The directory or the file data would not fit: the make must not write an image.
    bool overflowed() const { return overflowed_; }
    // Of those, the file data: more than the emitter's capacity.
    bool dataTooBig() const { return dataTooBig_; }
    // The walk ended early: a name clash, or something too big.
    bool aborted() const { return aborted_; }

  private:
    enum class Step { Next, EndDirectory };
    struct Entry;

    void walk(const std::string& path, const std::string& relative);
    bool listDirectory(const std::string& path, std::vector<Entry>& entries, uint8_t& directoryFlags);
    // False when the entry is not to be walked or stored: a link back to a folder being walked. real is
    // where a folder or a link leads.
    bool followEntry(const std::string& path, const Entry& entry, std::filesystem::path& real);
    void warnAt(const std::string& path, const std::string& text);
    bool insideSite(const std::filesystem::path& canonical) const;
    Step storeFile(const std::string& path, const std::string& relative, const std::string& name,
                   uint8_t directoryFlags);
    // The stored answer for a file that may be one (none: stored as today); path names it in a warning.
    std::optional<StoredAnswer> answerFor(const std::string& path, const std::string& sitePath,
                                          const std::string& extension, const std::string& bytes,
                                          uint8_t flags);
    bool clashes(int32_t hash) const;
    void stopTooBig(const std::string& text);
    void stopDataTooBig();
    // Warns of what the page does that the device does not do (a form that posts to a form handler).
    void advise(const std::string& path, const std::string& name, const std::string& bytes, uint8_t flags);

    const BuildSettings& settings_;
    ImageEmitter& out_;
    BuildLog& log_;
    std::vector<DirectoryRecord>& records_;
    size_t maxRecords_;
    MakeFiles* files_;
    ObjectIndex objects_;
    PageCompiler pages_;
    std::unordered_set<int32_t> recordHashes_;
    std::filesystem::path root_;                   // the site root as the links lead, "" when it has none
    std::vector<std::filesystem::path> walkPath_;  // directories being walked, to step around link loops
    size_t foldersListed_ = 0;
    const HttpFileOptions* http_ = nullptr;
    const BodyCompressor* compressor_ = nullptr;
    HttpFileTally* tally_ = nullptr;
    bool aborted_ = false;  // a name clash or a full table ended the walk
    bool overflowed_ = false;
    bool dataTooBig_ = false;
};

}  // namespace brindlecor::builder
