/*
 * Makes one flash image per call of make. The definitions step fills the settings, objects and
 * file record. The object table is laid, writing initial values into a RAM copy that is then
 * placed in the image. The site walk stores file data and directory records, which are laid after
 * the table, and the configuration block comes last. The tables and file data are joined into
 * lastImage_, which is written atomically and removed again when it exceeds the flash limit. A
 * too-big site is measured in a separate silent walk to explain where the bytes go and whether
 * --http-files would fit it.
 */
#include "builder/image/image_maker.h"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "builder/files/make_outputs.h"
#include "common/format/image_layout.h"
#include "common/format/image_size.h"
#include "common/format/password.h"
#include "common/system/atomic_file.h"
#include "common/system/native_path.h"
#include "common/text/echo_text.h"
#include "common/text/ip_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

// Gives an empty string when the initial value holds no text, so a string object then lays only
// zeros.
std::string textValue(const InitialValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// How many directory records fit between the end of the object table and the top of the address space,
// with the directory's terminator behind them.
size_t directoryRoom(size_t tableEnd) {
    // layObjectTable has already made sure that the table plus one entry fits below
    // kAddressSpaceEnd, so this subtraction cannot wrap. Example: a table ending at 65504 with
    // 8-byte entries leaves (65536 - 8 - 65504) / 8 = 3 records.
    return std::min((image::kAddressSpaceEnd - image::kEntrySize - tableEnd) / image::kEntrySize,
                    kMaxDirectoryRecords);
}

// The directory's files as the size figures take them, their bytes found in the file data.
std::vector<image::SizedFile> sizedFiles(const std::vector<DirectoryRecord>& records,
                                         std::span<const uint8_t> data) {
    std::vector<image::SizedFile> files;
    for (const DirectoryRecord& record : records) {
        // Each record's offset and length must lie inside data, or subspan fails. The hash is cut
        // to its low 32 bits, as in the directory entry.
        image::SizedFile file = image::sizedFile(static_cast<uint32_t>(record.hash), record.flags,
                                                 data.subspan(record.offset, record.length));
        file.name = record.sitePath;
        files.push_back(std::move(file));
    }
    return files;
}

// File data a site may hold when it is only measured: as far as figures are of use.
constexpr size_t kMeasuredDataCapacity = 16u << 20;

}  // namespace

ImageMaker::ImageMaker(BuildView& view, const WallClock& clock, DefinitionsStep compile)
    : log_(view), clock_(clock), compile_(std::move(compile)), ram_(image::kRamImageSize, 0) {
    objects_.reserve(kMaxObjects);  // a large table is then filled without moving its records around
}

void ImageMaker::make(const std::string& definitionsPath) {
    // Everything but settings_, ram_ and the options is reset, so nothing of a previous make leaks
    // into this one's log, table or file record.
    definitionsPath_ = definitionsPath;
    log_.clearErrors();
    log_.clearLog();
    objects_.clear();
    directory_.clear();
    files_.clear();
    imageWritten_ = false;
    log_.logLine("Beginning Make at " + generalDate(clock_.now()));
    compile_(definitionsPath, settings_, objects_, log_, files_);
    // Chosen after compiling, since $sitefile is only known once the definitions have been read.
    imagePath_ = imageOverride_.empty() ? settings_.siteFile : imageOverride_;
    log_.clearLocation();
    if (log_.hasErrors()) {
        log_.append("Tamarquill Stopped Processing due to Errors\r\n");
        return;
    }
    // Bytes no step lays stay at the erased value.
    emitter_.fillImage(image::kErased);
    emitter_.clearOverflow();
    log_.logLine("Making Object Table with " + decimal(static_cast<long long>(objects_.size())) + " entries");
    if (!layObjectTable()) return;
    // Must follow the object table, because laying the table is what writes the initial values
    // into ram_.
    std::copy_n(ram_.begin(), image::kRamImageSize, emitter_.image().begin() + image::kRamImageAddress);
    if (!walkSite()) return;
    layDirectory();
    // Taken before layConfiguration, which moves the image position back to the low configuration
    // block. Example: the one-page site ends its tables at 0x4518, and 13 bytes of file data give
    // 0x518 + 13 = 1317 bytes.
    const uint32_t end = emitter_.imagePosition();
    if (!layConfiguration()) return;

    const auto& image = emitter_.image();
    lastImage_.assign(image.begin() + image::kImageBase, image.begin() + end);
    lastImage_.insert(lastImage_.end(), emitter_.data().begin(),
                      emitter_.data().begin() + static_cast<std::ptrdiff_t>(emitter_.dataPosition()));
    if (!writeSiteFile()) return;
    const size_t length = lastImage_.size();
    log_.logLine("Total Flash Memory Used: " + decimal(static_cast<long long>(length)) + " bytes");
    log_.logLine("Done making " + imagePath_);
    if (httpFiles_.on)
        for (const std::string& line : tallyLines(httpTally_)) log_.logLine(line);
    // The size is checked only after writing, so the totals are logged first. A too-big image that
    // was written is then removed and imageWritten_ cleared.
    if (length > image::kMaxImageLength) {
        log_.reportError("Flash Memory",
                         "Data is too big for download > " +
                             decimal(static_cast<long long>(image::kMaxImageLength)) +
                             "\r\nCheck all files in " + settings_.siteRoot + " for size",
                         "the image would hold " + image::sizeFigures(sizeOfLastImage()));
        explainHttpFilesFit();
        std::error_code ec;
        if (imageWritten_) std::filesystem::remove(nativePath(imagePath_), ec);
        imageWritten_ = false;
    }
}

image::ImageSize ImageMaker::sizeOfLastImage() const {
    return image::imageSize(lastImage_.size(), objects_.size(), sizedFiles(directory_, emitter_.data()));
}

bool ImageMaker::layObjectTable() {
    // The directory terminator must fit behind the table as well.
    const size_t tableEnd = image::kFirstEntryAddress + image::kEntrySize * (objects_.size() + 1);
    if (tableEnd > image::kAddressSpaceEnd) {
        log_.reportError("Make Function",
                         "Too many objects: the object table would run past the end of "
                         "flash memory");
        return false;
    }
    emitter_.selectImage(image::kFirstEntryAddress);
    for (const ObjectRecord& object : objects_) {
        emitter_.emitLe32(static_cast<uint32_t>(object.hash));
        const auto address = static_cast<uint16_t>(object.address);
        // Addresses are taken as 16 bits, so -256 becomes 0xFF00. Only the gap between the end of
        // RAM and the special registers is reported, and unless the answer is Cancel the entry is
        // still laid.
        if (address >= image::kRamImageSize && address < image::kSpecialRegisterBase) {
            locateObject(object);
            const Answer answer =
                log_.reportError("Object Address", object.name + "'s Location Exceeds Available Ram");
            log_.clearLocation();
            if (answer == Answer::Cancel) return false;
        }
        emitter_.emitLe16(address);
        // Unlike the address error, an oversized object stops the make whatever the answer, and
        // the half-laid image is abandoned.
        if (object.size > image::kMaxObjectSize) {
            locateObject(object);
            log_.reportError("Make Function", "Object larger than 255 bytes");
            log_.clearLocation();
            return false;
        }
        emitter_.emitByte(static_cast<uint8_t>(object.size));
        uint8_t flags = object.direction == image::kOutputOnly
                            ? image::kObjectEntry | image::kObjectOutputOnly
                            : image::kObjectEntry;
        // Any nonzero secured value sets the secure flag. The type code is masked so it cannot
        // spill into the other flag bits.
        if (object.secured) flags |= image::kObjectSecure;
        flags |= object.typeCode & image::kObjectTypeMask;
        emitter_.emitByte(flags);
        layInitialValue(object);
    }
    return true;
}

void ImageMaker::layInitialValue(const ObjectRecord& object) {
    const auto address = static_cast<uint16_t>(object.address);
    // Zero-size objects and register addresses lay nothing, so an equate sharing an address with a
    // real object leaves that object's value alone.
    if (object.size <= 0 || address >= image::kSpecialRegisterBase) return;
    // Bytes that would land past the RAM copy are dropped, so an object near the top keeps only
    // its lower part.
    auto put = [this](uint32_t at, uint8_t b) {
        if (at < ram_.size()) ram_[at] = b;
    };
    const int32_t v = numericValue(object.initial);
    switch (object.typeCode) {
        case image::kTypeBit: {
            // Bits are packed eight to a byte from kBitAreaRam on, and only the value's low bit
            // counts. Example: bits 9 and 10 set and bit 8 clear give 0x06 in the second bit byte.
            const uint32_t at = image::kBitAreaRam + address / 8u;
            const auto mask = static_cast<uint8_t>(1u << (address % 8u));
            if (at < ram_.size()) ram_[at] = (v & 1) ? (ram_[at] | mask) : (ram_[at] & ~mask);
            break;
        }
        case image::kTypeByte:
        case image::kTypeHex:
            put(address, static_cast<uint8_t>(v));
            break;
        case image::kTypeInteger:
            // Both multi-byte types are stored low byte first, so -2 lays FE FF and 0x12345678
            // lays 78 56 34 12.
            for (uint32_t i = 0; i < 2; ++i) put(address + i, static_cast<uint8_t>(v >> (8 * i)));
            break;
        case image::kTypeLong:
            for (uint32_t i = 0; i < 4; ++i) put(address + i, static_cast<uint8_t>(v >> (8 * i)));
            break;
        case image::kTypeString: {
            const std::string text = textValue(object.initial);
            const auto size = static_cast<uint32_t>(object.size);
            // The text is cut or zero-padded to the object's size: "abcdefghijkl" in 10 bytes
            // keeps "abcdefghij", and "abc" gets seven zeros.
            for (uint32_t i = 0; i < size; ++i) put(address + i, i < text.size() ? text[i] : 0);
            break;
        }
        default:
            break;
    }
}

bool ImageMaker::walkSite() {
    emitter_.resetData();
    emitter_.selectData();
    // The directory room starts from the current image position, which is the end of the object
    // table.
    SiteWalker walker(settings_, objects_, emitter_, log_, directory_,
                      directoryRoom(emitter_.imagePosition()), &files_);
    // Reset on every make so the tally shows only this make's answers.
    httpTally_ = {};
    if (httpFiles_.on) walker.storeHttpFiles(httpFiles_, *compressor_, httpTally_);
    walker.processSiteDirectory(settings_.siteRoot);
    // Figures and the --http-files note are only added to explain a walk whose data ran out of
    // room. They do not decide the result, which comes from overflowed.
    if (walker.dataTooBig()) {
        if (const auto size = measureSite(httpFiles_.on))
            log_.explain("the image would hold " + image::sizeFigures(*size));
        explainHttpFilesFit();
    }
    return !walker.overflowed();
}

std::optional<image::ImageSize> ImageMaker::measureSite(bool httpFiles) const {
    // A separate log, emitter and record list keep the measuring walk from adding messages or
    // touching the real directory and file data.
    NullView view;  // the make has said what there is to say
    BuildLog log(view);
    log.setSilentErrors(true);
    ImageEmitter out(kMeasuredDataCapacity);
    out.selectData();
    std::vector<DirectoryRecord> records;
    // Here the table end has no extra entry, matching the image position after laying the table.
    // The directory entries and terminator are added below.
    const size_t tableEnd = image::kFirstEntryAddress + image::kEntrySize * objects_.size();
    SiteWalker walker(settings_, objects_, out, log, records, directoryRoom(tableEnd));
    // The walker is handed options that are switched on, but it stores HTTP answers only when
    // httpFiles asks for them.
    HttpFileOptions options = httpFiles_;
    options.on = true;
    HttpFileTally tally;
    if (httpFiles) walker.storeHttpFiles(options, *compressor_, tally);
    walker.processSiteDirectory(settings_.siteRoot);
    // Figures of part of the site would say it fits where it may not.
    if (walker.aborted()) return std::nullopt;
    const uint64_t total =
        tableEnd + image::kEntrySize * (records.size() + 1) - image::kImageBase + out.dataPosition();
    return image::imageSize(
        total, objects_.size(),
        sizedFiles(records, std::span<const uint8_t>(out.data().data(), out.dataPosition())));
}

void ImageMaker::explainHttpFilesFit() {
    // Nothing to suggest when the make already used --http-files.
    if (httpFiles_.on) return;
    const auto size = measureSite(true);
    if (size && size->total <= image::kMaxImageLength)
        log_.explain("with --http-files the image would hold " + std::to_string(size->total) +
                     " bytes and fit");
}

bool ImageMaker::layDirectory() {
    const uint32_t tableEnd = emitter_.imagePosition();
    // File data starts right after the directory and its terminator. Example: no objects and one
    // file give a table end of 0x4500, so data starts at 0x4510.
    const uint32_t dataStart = tableEnd + static_cast<uint32_t>(image::kEntrySize * (directory_.size() + 1));
    emitter_.selectImage(tableEnd);
    for (const DirectoryRecord& record : directory_) {
        emitter_.emitLe32(static_cast<uint32_t>(record.hash));
        emitter_.emitLe16(static_cast<uint16_t>(dataStart + record.offset));
        emitter_.emitByte(image::kFileEntrySize);
        emitter_.emitByte(record.flags);
    }
    // The terminator holds the address where file data ends, taken from the last record. For one
    // two-byte file starting at 0x4510 that is 0x4512, and with no files it is dataStart itself.
    const uint32_t dataEnd =
        directory_.empty() ? dataStart : dataStart + directory_.back().offset + directory_.back().length;
    emitter_.emitLe32(image::kTerminatorHash);
    emitter_.emitLe16(static_cast<uint16_t>(dataEnd));
    emitter_.emitByte(image::kTerminatorSize);
    emitter_.emitByte(image::kTerminatorFlags);
    return !emitter_.overflowed();
}

bool ImageMaker::layConfiguration() {
    // The address is checked before anything is laid, and a bad one is reported against the
    // definitions file as a whole.
    const std::optional<uint32_t> ip = IP_to_Long(settings_.initialIp);
    if (!ip) {
        log_.setLocation(definitionsPath_, 0);
        log_.reportError("$InitialIP", "Bad IP Address " + echoed(settings_.initialIp));
        log_.clearLocation();
        return false;
    }
    // The fields follow one another from kDeviceNameAddress in this fixed order, so reordering
    // these calls would move every later field.
    emitter_.selectImage(image::kDeviceNameAddress);
    for (char c : fixedField(settings_.deviceName, image::kDeviceNameSize)) emitter_.emitByte(c);
    for (uint8_t b : scramblePassword(settings_.downloadPassword)) emitter_.emitByte(b);
    for (uint8_t b : scramblePassword(settings_.sitePassword)) emitter_.emitByte(b);
    emitter_.emitLe32(*ip);
    emitter_.emitByte(settings_.dhcpOn ? image::kFlagOn : image::kFlagOff);
    // Reversed against the other flags: a set postIrqOn lays kFlagOff.
    emitter_.emitByte(settings_.postIrqOn ? image::kFlagOff : image::kFlagOn);
    emitter_.emitByte(settings_.serialHandshakeOn ? image::kFlagOn : image::kFlagOff);
    // Only the low byte of the port is kept: 0x1234 lays 0x34.
    emitter_.emitByte(static_cast<uint8_t>(settings_.initializePort));
    for (char c : fixedField(settings_.accessPassword, image::kCredentialSize)) emitter_.emitByte(c);
    for (char c : fixedField(settings_.masterPassword, image::kCredentialSize)) emitter_.emitByte(c);
    emitter_.emitByte(static_cast<uint8_t>(settings_.postIrqMask));
    return true;
}

bool ImageMaker::writeSiteFile() {
    // An empty path or a make that writes no outputs counts as success, so the totals are still
    // logged.
    if (imagePath_.empty() || !files_.writeOutputs) return true;
    if (const std::string refusal = imageRefusal(); !refusal.empty()) {
        log_.reportError("$SiteFile", refusal);
        return false;
    }
    // Recorded before writing so the file record lists the site file even when the write fails.
    files_.wroteFile(imagePath_);
    std::error_code reason;
    if (writeFileAtomically(imagePath_, lastImage_, reason)) {
        imageWritten_ = true;
        return true;
    }
    log_.reportError("$SiteFile", "File or Path " + imagePath_ + " not Found",
                     writeFailureCause(imagePath_, reason));
    return false;
}

// The image is written last, after every source has been read, so the record of reads is complete; a site
// file is refused even when the walk stopped before it, and even before it exists, as the next make would
// read it.
std::string ImageMaker::imageRefusal() {
    // The NUL message passes the path through shownPath, while the others print it as given.
    switch (outputRefusal(imagePath_, &files_)) {
        case OutputRefusal::NulCharacter:
            return "File or Path " + shownPath(imagePath_) + " holds a NUL Character, Can not Write";
        case OutputRefusal::SourceFile:
            return "File or Path " + imagePath_ + " is read by this Make, Can not Overwrite";
        case OutputRefusal::None:
            break;
    }
    if (landsInSite(imagePath_, settings_.siteRoot))
        return "File or Path " + imagePath_ + " lies in Site Path " + settings_.siteRoot + ", Can not Write";
    return {};
}

// Messages about one object point at its declaration, or at the definitions file when that is not known.
void ImageMaker::locateObject(const ObjectRecord& object) {
    const auto& reads = files_.reads();
    // declaredIn indexes files_.reads(). A negative or out-of-range index falls back to the
    // definitions file with no line.
    if (object.declaredIn >= 0 && static_cast<size_t>(object.declaredIn) < reads.size()) {
        log_.setLocation(reads[static_cast<size_t>(object.declaredIn)].path, object.declaredLine,
                         object.declaredColumn);
    } else {
        log_.setLocation(definitionsPath_, 0);
    }
}

}  // namespace brindlecor::builder
