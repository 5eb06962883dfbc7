/*
 * Checks a flash image and collects what it holds. Reader walks the configuration block, the
 * unused bytes after it, the run of 8-byte entries up to the terminator and then the file data,
 * recording each fault as a problem at its device address instead of stopping. Only three faults
 * cut the walk short: a file too short for the configuration block, one ending before the object
 * table, and entries that run past the end without a terminator. File lengths come from the gaps
 * between data addresses, and fileBytes cuts a file's data out of the image by them.
 */
#include "common/format/image_reader.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"

namespace brindlecor::image {

namespace {

// The first address past the configuration block, 0x4000 + 169 = 0x40A9; the bytes from here to
// 0x41FF are expected to be erased.
constexpr uint32_t kUnusedAddress = kDeviceNameAddress + kConfigBlockSize;  // 0x40A9..0x41FF
// The bits 0x10 and 0x40, which an object entry never carries; either one set is reported.
constexpr uint8_t kObjectFlagsNeverSet = 0x50;
// 0x08 | 0x10 | 0x40 = 0x58; any other bit in a directory entry's flags is reported.
constexpr uint8_t kFileFlagsKnown = kFilePasswordRequired | kFileFormHandler | kFilePage;

// Upper-case hex with a 0x prefix, zero-padded: hex(0x4500) is "0x4500" and hex(0xA, 2) is "0x0A".
std::string hex(uint32_t value, int digits = 4) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

bool allErased(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == kErased; });
}

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {
        out_.length = bytes.size();
        // Device address just past the file's last byte, capped at 0x10000: a 100-byte file ends
        // at 0x4064, and a file of more than 0xC000 bytes still ends at 0x10000.
        end_ =
            kImageBase + static_cast<uint32_t>(std::min<size_t>(bytes.size(), kAddressSpaceEnd - kImageBase));
    }

    // Called once: the contents move out of the reader.
    ImageContents read() {
        // An overlong file is only reported, at 0x10000; the other checks still run on its first
        // 0xC000 bytes.
        if (bytes_.size() > kMaxImageLength)
            problem(kImageBase + kMaxImageLength, "the file is " + std::to_string(bytes_.size()) +
                                                      " bytes long; an image holds at most " +
                                                      std::to_string(kMaxImageLength));
        // Without the whole configuration block nothing further can be read, so the contents go
        // back as far as they got.
        if (!configuration()) return std::move(out_);
        unusedArea();
        if (end_ < kFirstEntryAddress) {
            problem(end_, "the image ends at " + hex(end_) + ", before the object table at " +
                              hex(kFirstEntryAddress));
            return std::move(out_);
        }
        entries();
        // File data is checked only once a terminator was found, since the last file's length
        // needs its end address.
        if (out_.terminatorAt) fileData();
        return std::move(out_);
    }

  private:
    // Valid only for an address that holds() accepts; the subtraction assumes the address is at or
    // above kImageBase.
    const uint8_t* at(uint32_t address) const { return bytes_.data() + (address - kImageBase); }
    // holds(0x4500, 8) is true for a file ending at 0x4508 and false for one ending at 0x4507.
    bool holds(uint32_t address, size_t n) const { return address >= kImageBase && address + n <= end_; }
    void problem(uint32_t address, std::string text) { out_.problems.push_back({address, std::move(text)}); }

    bool configuration() {
        if (!holds(kImageBase, kConfigBlockSize)) {
            problem(end_, "the image ends inside the configuration block (" + hex(kImageBase) + "-" +
                              hex(kUnusedAddress - 1) + ")");
            return false;
        }
        Configuration& c = out_.configuration;
        std::string name(reinterpret_cast<const char*>(at(kDeviceNameAddress)), kDeviceNameSize);
        // Trailing spaces are cut from the 64-byte name; an all-space name becomes empty, because
        // npos + 1 wraps to 0.
        name.erase(name.find_last_not_of(' ') + 1);
        c.deviceName = name;
        // A password or credential counts as set when any one of its bytes differs from 0xFF.
        c.downloadPasswordSet = !allErased(at(kDownloadPasswordAddress), kPasswordSize);
        c.sitePasswordSet = !allErased(at(kSitePasswordAddress), kPasswordSize);
        c.accessCredentialSet = !allErased(at(kAccessCredentialAddress), kCredentialSize);
        c.masterCredentialSet = !allErased(at(kMasterCredentialAddress), kCredentialSize);
        std::copy_n(at(kInitialIpAddress), 4, c.ip.begin());
        c.dhcp = *at(kDhcpAddress);
        c.postIrq = *at(kPostIrqAddress);
        c.serialHandshake = *at(kSerialHandshakeAddress);
        c.portInit = *at(kPortInitAddress);
        c.postIrqMask = *at(kPostIrqMaskAddress);
        // Only these three bytes must be 0xFF or 0x00; portInit and postIrqMask are taken as they
        // stand.
        const struct {
            uint32_t address;
            uint8_t value;
            const char* name;
        } switches[] = {{kDhcpAddress, c.dhcp, "DHCP"},
                        {kPostIrqAddress, c.postIrq, "post IRQ"},
                        {kSerialHandshakeAddress, c.serialHandshake, "serial handshake"}};
        for (const auto& s : switches) {
            if (s.value != kFlagOn && s.value != kFlagOff)
                problem(s.address, std::string("the ") + s.name + " byte is " + hex(s.value, 2) +
                                       ", neither 0xFF nor 0x00");
        }
        out_.hasConfiguration = true;
        return true;
    }

    void unusedArea() {
        // Checks from 0x40A9 up to 0x41FF or the end of the file, whichever comes first, and
        // reports only the first byte that is not 0xFF.
        const uint32_t last = std::min<uint32_t>(end_, kRamImageAddress);
        for (uint32_t a = kUnusedAddress; a < last; ++a) {
            if (*at(a) != kErased) {
                problem(a, "the unused bytes " + hex(kUnusedAddress) + "-" + hex(kRamImageAddress - 1) +
                               " are not all 0xFF");
                return;
            }
        }
    }

    void entries() {
        // Maps each hash to the address of its first entry, so each later entry with that hash is
        // reported against that one.
        std::unordered_map<uint32_t, uint32_t> firstWithHash;
        for (uint32_t a = kFirstEntryAddress;; a += kEntrySize) {
            if (!holds(a, kEntrySize)) {
                problem(a,
                        "no directory terminator: the entries run past the end of the image at " + hex(end_));
                return;
            }
            const Entry e = readEntry(at(a));
            if (isTerminator(e)) {
                out_.terminatorAt = a;
                out_.endAddress = dataEndBefore(e);
                // The file data begins right after the terminator's 8 bytes: a terminator at
                // 0x4510 puts dataStart at 0x4518.
                out_.dataStart = a + kEntrySize;
                // An entry taken as the terminator ends the run even when its hash or size bytes
                // are wrong; those bytes are only reported.
                if (e.hash != kTerminatorHash || e.size != kTerminatorSize)
                    problem(a, "the terminator is not FF FF FF FF, end address, FF FF");
                return;
            }
            const auto [first, added] = firstWithHash.try_emplace(e.hash, a);
            if (!added)
                problem(a, "the entry has the hash of the entry at " + hex(first->second) +
                               ", which a lookup finds first");
            if (isObjectEntry(e)) {
                // Objects are expected before any file entry; an object found after one is
                // reported but still recorded.
                if (!out_.files.empty()) problem(a, "an object entry follows the site directory");
                if (e.flags & kObjectFlagsNeverSet)
                    problem(a, "the object flags " + hex(e.flags, 2) + " have bits that are always 0");
                // The low three bits give the type: flags 0x21 yield type 1, a Byte.
                const uint8_t type = e.flags & kObjectTypeMask;
                if (type == kTypeUnused5 || type == kTypeUnused6)
                    problem(a, "the object type code " + std::to_string(type) + " is no type");
                out_.objects.push_back({a, e});
            } else {
                if (e.size != kFileEntrySize)
                    problem(a, "byte 6 of the directory entry is " + hex(e.size, 2) + ", not 0");
                if (e.flags & ~kFileFlagsKnown)
                    problem(a, "the file flags " + hex(e.flags, 2) + " have bits that are always 0");
                // The length stays 0 here; fileData fills it in once the next entry's address is
                // known.
                out_.files.push_back({a, e, 0});
            }
        }
    }

    void fileData() {
        const uint32_t terminator = *out_.terminatorAt;
        // A mismatch is reported, but the walk goes on using the terminator's end address as the
        // end of the last file.
        if (out_.endAddress != end_)
            problem(terminator, "the terminator gives the end address " + hex(out_.endAddress) +
                                    ", but the image ends at " + hex(end_));
        uint32_t previous = out_.dataStart;
        for (size_t i = 0; i < out_.files.size(); ++i) {
            FileEntry& f = out_.files[i];
            const uint32_t address = f.entry.address;
            // A file runs up to the next file's data address, and the last file runs up to the
            // terminator's end address.
            const uint32_t next =
                i + 1 < out_.files.size() ? out_.files[i + 1].entry.address : out_.endAddress;
            // A next address at or below this one gives length 0 instead of a wrapped difference:
            // files at 0x4600 and then 0x4580 give the first one length 0.
            f.length = next > address ? next - address : 0;
            if (i == 0 && address != out_.dataStart) {
                problem(f.at, "the first file's data starts at " + hex(address) + ", not at " +
                                  hex(out_.dataStart) + " just after the terminator");
            } else if (address < previous) {
                problem(f.at, "the file's data address " + hex(address) +
                                  " lies before the data of the file before it");
            }
            // An address outside dataStart..end_ is reported once, and the overrun check runs only
            // for an address inside that area.
            if (address > end_ || address < out_.dataStart) {
                problem(f.at, "the file's data address " + hex(address) +
                                  " lies outside the file data area " + hex(out_.dataStart) + "-" +
                                  hex(end_));
            } else if (address + f.length > end_) {
                problem(f.at, "the file's data runs past the end of the image at " + hex(end_));
            }
            // Keeping the highest address means a file is reported when it starts below any
            // earlier file: with 0x4600, 0x4500 and 0x4550, both of the later two are reported.
            previous = std::max(previous, address);
        }
        // With no files, stray bytes after the terminator are reported only when the end address
        // agrees with the file's end, so a mismatch already reported is not reported twice.
        if (out_.files.empty() && out_.dataStart != end_ && out_.endAddress == end_)
            problem(out_.dataStart, "bytes follow the terminator, but no file holds them");
    }

    std::span<const uint8_t> bytes_;
    uint32_t end_ = 0;  // device address just past the last byte of the file (at most 0x10000)
    ImageContents out_;
};

}  // namespace

// Codes 5 and 6, and any value above 7, give an empty name.
const char* typeName(uint8_t typeCode) {
    switch (typeCode) {
        case kTypeBit:
            return "Bit";
        case kTypeByte:
            return "Byte";
        case kTypeInteger:
            return "Integer";
        case kTypeHex:
            return "Hex";
        case kTypeLong:
            return "Long";
        case kTypeString:
            return "String";
        default:
            return "";
    }
}

size_t ImageContents::fileDataSize() const {
    // The same end as Reader's end_, from the length capped to the address space; without a
    // terminator, or with dataStart past that end, there is no file data.
    const size_t end = kImageBase + std::min<size_t>(length, kAddressSpaceEnd - kImageBase);
    return terminatorAt && dataStart <= end ? end - dataStart : 0;
}

// Negative when the file is longer than an image may be: a 49200-byte file gives -48.
long long ImageContents::bytesLeft() const {
    return static_cast<long long>(kMaxImageLength) - static_cast<long long>(length);
}

ImageContents readImage(std::span<const uint8_t> bytes) {
    return Reader(bytes).read();
}

std::span<const uint8_t> fileBytes(std::span<const uint8_t> image, const FileEntry& file) {
    // An address below the image base yields an offset at the image's end and so an empty span; a
    // length reaching past the image is cut at its end.
    const size_t offset = file.entry.address >= kImageBase ? file.entry.address - kImageBase : image.size();
    if (offset >= image.size()) return {};
    return image.subspan(offset, std::min<size_t>(file.length, image.size() - offset));
}

}  // namespace brindlecor::image
