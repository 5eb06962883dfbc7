/*
 * Walks a site folder depth first, in name order, storing each file as a directory record plus its
 * bytes in the image's data. Pages and form handlers that hold a caret go through PageCompiler,
 * and files that can be served whole are stored through storeAsAnswer with their header.
 * Everything else is copied as it stands. records_ and recordHashes_ are shared across the walk to
 * refuse hash clashes, and walkPath_ holds the canonical folders being walked to stop link loops.
 * aborted_ ends every level of the recursion once a clash or an overflow is met.
 * processSiteDirectory sets root_ and the counters before the walk.
 */
#include "builder/site/site_walk.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "builder/files/source_paths.h"
#include "builder/site/page_advice.h"
#include "builder/site/site_paths.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "common/system/native_path.h"
#include "common/text/echo_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDataTooBig = "Site files hold more than 65536 bytes of data";
// No gzip makes a larger body fit the file data buffer, and zopfli would take minutes over it.
constexpr size_t kLargestAnswerBody = 1u << 20;

// The name is compared in lower case, so the marker is found whatever case the file system gives
// it. The marker is never stored as a site file.
bool isMarker(const std::string& name) {
    return lowerCase(name) == kPasswordMarkerFile;
}

}  // namespace

// .kvd and .kvb files are left out whatever the case of their extension.
bool siteWalkIgnores(const std::string& name) {
    const std::string extension = lowerCase(fileExtension(name));
    return extension == "kvd" || extension == "kvb";
}

// Reports whether path lies inside siteRoot once links in its folder are resolved. The file name
// itself is added back unresolved. The result must start with the root plus "/", so "/srv/site2/x"
// does not pass for root "/srv/site". A root of "/" is used as the prefix as it stands. Any
// filesystem error gives false.
bool landsInSite(const std::string& path, const std::string& siteRoot) {
    if (siteRoot.empty() || siteWalkIgnores(path)) return false;
    std::error_code absoluteError, folderError, rootError;
    const fs::path file = nativePath(path);
    const fs::path folder =
        fs::weakly_canonical(fs::absolute(file, absoluteError).parent_path(), folderError);
    const fs::path root = fs::weakly_canonical(nativePath(siteRoot), rootError);
    if (absoluteError || folderError || rootError) return false;
    const std::string landing = absolutePath(pathText(folder / file.filename()));
    const std::string rootText = absolutePath(pathText(root));
    const std::string prefix = rootText == "/" ? rootText : rootText + "/";
    return landing.compare(0, prefix.size(), prefix) == 0;
}

SiteWalker::SiteWalker(const BuildSettings& settings, const std::vector<ObjectRecord>& objects,
                       ImageEmitter& out, BuildLog& log, std::vector<DirectoryRecord>& records,
                       size_t maxRecords, MakeFiles* files)
    : settings_(settings),
      out_(out),
      log_(log),
      records_(records),
      maxRecords_(maxRecords),
      files_(files),
      objects_(objects),
      pages_(objects_, out, log) {
    // Hashes of records made before the walk are loaded in, so no site file can take a hash
    // already in the directory.
    for (const DirectoryRecord& record : records_) recordHashes_.insert(record.hash);
}

struct SiteWalker::Entry {
    std::string name;
    bool directory;
    bool link;
};

void SiteWalker::processSiteDirectory(const std::string& path) {
    std::error_code ec;
    // If canonical fails, root_ stays empty, and insideSite is then false for every path.
    // listDirectory reports the bad path itself.
    root_ = fs::canonical(nativePath(path), ec);
    walkPath_.assign(1, root_);
    foldersListed_ = 0;
    walk(path, "");
}

// Collects a folder's entries except the password marker, which sets directoryFlags only when it
// is a regular file. A listing error, whether at opening or part way through, reports the path as
// not found and adds the system message unless the path is simply missing. It then returns false,
// so the caller drops the folder and any entries already collected. Type lookup errors leave an
// entry marked neither directory nor link.
bool SiteWalker::listDirectory(const std::string& path, std::vector<Entry>& entries,
                               uint8_t& directoryFlags) {
    std::error_code ec;
    fs::directory_iterator listing(nativePath(path), ec);
    if (files_) files_->listedFolder(path, !ec);
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        std::string name = pathText(listing->path().filename());
        std::error_code typeError;
        if (isMarker(name)) {
            if (listing->is_regular_file(typeError)) directoryFlags = image::kFilePasswordRequired;
            continue;
        }
        entries.push_back(
            {std::move(name), listing->is_directory(typeError), listing->is_symlink(typeError)});
    }
    if (!ec) return true;
    log_.reportError("Invalid Path", "Path " + path + " Not Found");
    if (ec != std::errc::no_such_file_or_directory) log_.explain(path + ": " + ec.message());
    return false;
}

void SiteWalker::walk(const std::string& path, const std::string& relative) {
    // The count covers the whole walk, not one level, and is taken before listing, so the folder
    // past kMaxSiteFolders is never read.
    if (++foldersListed_ > kMaxSiteFolders) {
        stopTooBig("More than " + std::to_string(kMaxSiteFolders) +
                   " folders in the site: do links lead round in circles?");
        return;
    }
    std::vector<Entry> entries;
    uint8_t directoryFlags = 0;
    if (!listDirectory(path, entries, directoryFlags)) return;
    // The same site gives the same image on every machine.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    const std::string base = stripTrailingBackslash(path);
    for (const Entry& entry : entries) {
        if (siteWalkIgnores(entry.name)) continue;
        const std::string child = base + "/" + entry.name;
        const std::string childRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
        fs::path real;
        if (!followEntry(child, entry, real)) continue;
        // walkPath_ holds the canonical folders from the root down to the one being listed, so it
        // is pushed and popped around each recursive call. A walk aborted at any depth ends this
        // level as well.
        if (entry.directory) {
            walkPath_.push_back(real);
            walk(child, childRelative);
            walkPath_.pop_back();
            if (aborted_) return;
            continue;
        }
        // A page cancelled by the user ends only this folder's loop. aborted_ stays unset, so the
        // parent goes on with its next entry.
        if (storeFile(base, relative, entry.name, directoryFlags) == Step::EndDirectory) return;
        if (aborted_) return;
    }
}

bool SiteWalker::followEntry(const std::string& path, const Entry& entry, fs::path& real) {
    // A name a browser cannot reach only gets a warning; the file or folder is still stored.
    if (const std::string problem = browserReachProblem(entry.name); !problem.empty())
        warnAt(path, (entry.directory ? "a browser cannot reach the files below this folder: "
                                      : "a browser cannot reach this file: ") +
                         problem);
    // Plain files need no further check. Folders and links are resolved so the loop and
    // leaving-the-site checks can use their canonical path, which the caller then pushes for
    // folders.
    if (!entry.link && !entry.directory) return true;
    std::error_code ec;
    real = fs::canonical(nativePath(path), ec);
    if (ec) return true;  // a link to nothing: storing it reports what it is
    // A link (or a mount) back to a folder being walked would be walked without end.
    if (entry.directory && std::find(walkPath_.begin(), walkPath_.end(), real) != walkPath_.end()) {
        warnAt(path, "leads back to " + pathText(real) + ", a folder that holds it: not walked again");
        return false;
    }
    // Once the walk has left the site, the links met out there lead nowhere new: the one that left is named.
    if (entry.link && !insideSite(real) && insideSite(walkPath_.back()))
        warnAt(path,
               "a link to " + pathText(real) + ", outside the site folder " + pathText(root_) + "; followed");
    return true;
}

// Compares text, so a path is inside only when it equals the root or continues it after a "/":
// with root /srv/site, /srv/site2 is outside. A root of "/" holds every path, and an empty root
// holds none.
bool SiteWalker::insideSite(const fs::path& canonical) const {
    const std::string root = pathText(root_);
    const std::string path = pathText(canonical);
    return !root.empty() && path.starts_with(root) &&
           (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

void SiteWalker::warnAt(const std::string& path, const std::string& text) {
    // The location is set only around this one warning and cleared at once, so no later report
    // carries a stale path.
    log_.setLocation(path, 0);
    log_.warn(text);
    log_.clearLocation();
}

// Returns nothing, and the file is then stored as usual, when a page still holds references, the
// body exceeds 1 MiB, or the site path holds a control character. Otherwise the body is stored
// with its HTTP header and counted in tally_. A page stored this way is also listed as made
// static.
std::optional<StoredAnswer> SiteWalker::answerFor(const std::string& path, const std::string& sitePath,
                                                  const std::string& extension, const std::string& bytes,
                                                  uint8_t flags) {
    const bool page = (flags & image::kFilePage) != 0;
    std::optional<std::string> body = page ? referenceFreeText(bytes) : std::optional<std::string>(bytes);
    // A page with references is stored as today, never compressed.
    if (!body || body->size() > kLargestAnswerBody) return std::nullopt;
    if (findControlCharacter(sitePath) != std::string_view::npos) {
        warnAt(path, "stored as it stands, without an HTTP header: its name holds a control character");
        return std::nullopt;
    }
    // A page is shown by the browser whatever its extension, unless the extension has a type of its own.
    const std::string_view type = page ? http::pageContentType(extension) : http::fileContentType(extension);
    StoredAnswer answer = storeAsAnswer(*body, type, *http_, *compressor_);
    tally_->add(extension, bytes.size(), answer.stored.size(), answer.gzipped);
    if (page) tally_->pagesMadeStatic.push_back(sitePath);
    return answer;
}

bool SiteWalker::clashes(int32_t hash) const {
    // Hash 0 is refused once any record exists. Beyond that, a hash clashes with any earlier
    // record, including this walk's own, or with any object's hash.
    if (!records_.empty() && hash == 0) return true;
    return recordHashes_.count(hash) != 0 || objects_.holdsHash(hash);
}

// Sets both flags: aborted_ ends the walk at every level, and overflowed_ keeps the cause for the
// caller.
void SiteWalker::stopTooBig(const std::string& text) {
    log_.reportError("Make Function", text);
    overflowed_ = true;
    aborted_ = true;
}

// dataTooBig_ marks a full data area apart from too many folders or records, which set only the
// other two flags.
void SiteWalker::stopDataTooBig() {
    stopTooBig(kDataTooBig);
    dataTooBig_ = true;
}

void SiteWalker::advise(const std::string& path, const std::string& name, const std::string& bytes,
                        uint8_t flags) {
    // Files that are neither pages nor form handlers get one check: HTML under an extension with
    // no known content type is warned about. The hint depends on whether the name has an extension
    // at all.
    if (!(flags & (image::kFilePage | image::kFileFormHandler))) {
        // A server-side page of another device (.shtml, .cgi) would go out as a file of no known type.
        const std::string extension = lowerCase(fileExtension(name));
        if (!http::knownContentType(extension) && looksLikeHtml(bytes))
            warnAt(
                path,
                "an HTML page under " +
                    (extension.empty() ? std::string("no extension") : "an extension that is no page type") +
                    ": its references are not compiled, and a browser may not show it; " +
                    (extension.empty() ? std::string("name it .htm")
                                       : "add $parse " + extension + " to the definitions, or name it .htm"));
        return;
    }
    // Each piece of advice from postedForms is reported at its own line and column. The file name
    // is passed only for a form handler.
    for (const PageAdvice& advice : postedForms(bytes, (flags & image::kFileFormHandler) ? name : "")) {
        log_.setLocation(path, advice.line, advice.column);
        log_.warn(advice.text);
        log_.clearLocation();
    }
}

// The checks run in order: hash clash, flags, record count, size, then reading. Each comes before
// any record is pushed, so a refused file leaves neither a record nor bytes. A clash or overflow
// aborts the walk, while a page too big or a read failure only skips the file.
SiteWalker::Step SiteWalker::storeFile(const std::string& directory, const std::string& relative,
                                       const std::string& name, uint8_t directoryFlags) {
    // The site path is lower-cased before hashing: Logo.PNG under "Img" hashes as "img/logo.png".
    const std::string sitePath = lowerCase(relative.empty() ? name : relative + "/" + name);
    const int32_t hash = calcHASH(sitePath);
    if (clashes(hash)) {
        // A clash goes straight to an error box and is marked as an error, then ends the whole
        // walk.
        log_.view().showErrorBox("Error: Hashed directory entry already exists for \\" + name +
                                 "\r\n\r\nPlease rename file");
        log_.markError();
        aborted_ = true;
        return Step::Next;
    }
    uint8_t flags = directoryFlags;
    const std::string extension = lowerCase(fileExtension(name));
    const auto& types = settings_.pageTypes;
    // A file becomes a page when its lower-cased extension is one of the settings' page types; a
    // .kvi file is a form handler.
    if (std::find(types.begin(), types.end(), extension) != types.end()) flags |= image::kFilePage;
    if (extension == "kvi") flags |= image::kFileFormHandler;

    if (records_.size() >= maxRecords_) {
        stopTooBig("Too many site files: the directory would run past the end of flash memory");
        return Step::Next;
    }
    const std::string path = directory + "/" + name;
    const bool compiled = (flags & (image::kFilePage | image::kFileFormHandler)) != 0;
    // A file that may become an answer is read whole: gzip may make a file fit that would not as it stands.
    const bool answerable =
        http_ != nullptr && (flags & (image::kFilePasswordRequired | image::kFileFormHandler)) == 0;
    std::error_code ec;
    // If the size cannot be read, this early check is skipped, and readSourceFile reports the
    // problem below.
    const auto size = fs::file_size(nativePath(path), ec);
    if (!compiled && !answerable && !ec && size > out_.dataCapacity() - out_.dataPosition()) {
        // Stored as it stands, it cannot fit: no need to read all of a stray large file first.
        if (files_) files_->readFile(path, true);
        stopDataTooBig();
        return Step::Next;
    }
    // A page's references are compiled to shorter codes, so only a page too big to be meant is refused by
    // its size; a file stored as it stands was checked against the room left above.
    const uintmax_t limit = compiled     ? kMaxSourceFileBytes
                            : answerable ? kLargestAnswerBody
                                         : out_.dataCapacity();
    FileRead read = readSourceFile(path, limit);
    if (files_) files_->readFile(path, read.content.has_value());
    // Too big means the data cannot hold a raw or answer file, which ends the walk. A too-big page
    // is only reported and skipped.
    if (read.tooBig) {
        if (!compiled) {
            stopDataTooBig();
        } else {
            log_.reportError("Site File", tooBigText(path, read.size, limit));
        }
        return Step::Next;
    }
    if (!read.content) {
        log_.reportError("Site File", cannotReadText(path, read));
        return Step::Next;
    }
    const std::string bytes = std::move(*read.content);
    advise(path, name, bytes, flags);
    std::optional<StoredAnswer> answer;
    if (answerable) answer = answerFor(path, sitePath, extension, bytes, flags);
    // A file stored as an answer gets the page flag in its record, whatever its extension.
    if (answer) flags |= image::kFilePage;

    // The record is pushed with length 0 and start at the current data position, and the length is
    // filled in once the bytes are emitted.
    const size_t start = out_.dataPosition();
    records_.push_back({hash, flags, static_cast<uint32_t>(start), 0, sitePath});
    recordHashes_.insert(hash);
    PageOutcome outcome = PageOutcome::Finished;
    if (answer) {
        for (char c : answer->stored) out_.emitByte(static_cast<uint8_t>(c));
    } else if (compiled && bytes.find('^') != std::string::npos) {
        outcome = pages_.compilePage(bytes, path);
    } else {
        for (char c : bytes) out_.emitByte(static_cast<uint8_t>(c));
    }
    // Even a page cut short by Cancel keeps what it emitted, so later entries point at their own bytes.
    const auto length = static_cast<uint32_t>(out_.dataPosition() - start);
    records_.back().length = length;
    // Overflow is checked after emitting. The record already pushed keeps its measured length, and
    // the walk stops.
    if (out_.overflowed()) {
        stopDataTooBig();
        return Step::Next;
    }
    return outcome == PageOutcome::Cancelled ? Step::EndDirectory : Step::Next;
}

}  // namespace brindlecor::builder
