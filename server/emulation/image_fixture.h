// Flash images laid out byte by byte for tests: configuration block, initial RAM, object entries, directory
// entries, terminator and file data, as the builder writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor::testing {

// A symbol file's entry for an object that ImageFixture::object lays out with the same arguments.
inline SymbolObject symbolFor(std::string_view name, uint16_t address, uint8_t size, uint8_t flags) {
    // The hash and the masked type code are derived from the same arguments ImageFixture::object
    // writes into its entry, so a test can build a matching symbol.
    SymbolObject symbol;
    symbol.name = std::string(name);
    symbol.hash = static_cast<uint32_t>(calcHASH(name));
    // Only the type bits of the flags are kept; the other flag bits have no place in a symbol
    // entry.
    symbol.typeCode = static_cast<uint8_t>(flags & image::kObjectTypeMask);
    symbol.address = address;
    symbol.size = size;
    return symbol;
}

// Setters only record what they are given, and bytes() lays everything out at the end, so the
// order of setter calls does not change entry addresses. Objects, however, come out in the order
// they were added, and so do files.
class ImageFixture {
  public:
    struct Entry {
        uint32_t hash;
        uint16_t address;
        uint8_t size;
        uint8_t flags;
        // Objects leave data empty. Files leave address and size at zero until bytes() works out
        // where their data lies.
        std::string data;  // file bytes; empty for an object
    };

    // RAM starts as kRamImageSize zero bytes.
    ImageFixture() : ram_(image::kRamImageSize, 0) {}

    // Initial value of RAM bytes 0x000-0x2FF.
    ImageFixture& ram(uint16_t address, std::string_view bytes) {
        // at() throws std::out_of_range when a write would run past the end of the RAM image.
        for (size_t i = 0; i < bytes.size(); ++i) ram_.at(address + i) = static_cast<uint8_t>(bytes[i]);
        return *this;
    }
    // Literals keep their embedded zero bytes.
    template <size_t N>
    ImageFixture& ram(uint16_t address, const char (&bytes)[N]) {
        // N - 1 drops only the literal's terminating zero; zero bytes inside a literal such as
        // "\x00\x00\x00\x80" are kept.
        return ram(address, std::string_view(bytes, N - 1));
    }
    template <size_t N>
    ImageFixture& file(std::string_view path, uint8_t flags, const char (&bytes)[N]) {
        return file(path, flags, std::string_view(bytes, N - 1));
    }
    // Bytes of the configuration block at this flash address (the device name, a credential field).
    ImageFixture& config(uint32_t address, std::string_view bytes) {
        // Config bytes are applied in the order they were given, so a later call that overlaps an
        // earlier one overwrites it.
        config_.push_back({address, std::string(bytes)});
        return *this;
    }
    ImageFixture& object(std::string_view name, uint16_t address, uint8_t size, uint8_t flags) {
        objects_.push_back({static_cast<uint32_t>(calcHASH(name)), address, size, flags, {}});
        return *this;
    }
    ImageFixture& file(std::string_view path, uint8_t flags, std::string_view bytes) {
        files_.push_back({static_cast<uint32_t>(calcHASH(path)), 0, 0, flags, std::string(bytes)});
        return *this;
    }

    std::vector<uint8_t> bytes() const {
        // The fixed part starts out erased. The device name field is then filled with spaces, RAM
        // is copied in, and config bytes are written last, so config wins over both.
        std::vector<uint8_t> out(image::kFirstEntryAddress - image::kImageBase, image::kErased);
        std::fill_n(out.begin(), image::kDeviceNameSize, ' ');
        std::copy(ram_.begin(), ram_.end(), out.begin() + (image::kRamImageAddress - image::kImageBase));
        for (const auto& [address, bytes] : config_)
            std::copy(bytes.begin(), bytes.end(), out.begin() + (address - image::kImageBase));
        auto entry = [&](uint32_t hash, uint16_t address, uint8_t size, uint8_t flags) {
            uint8_t e[image::kEntrySize];
            writeLe32(e + image::kEntryHashOffset, hash);
            writeLe16(e + image::kEntryAddressOffset, address);
            e[image::kEntrySizeOffset] = size;
            e[image::kEntryFlagsOffset] = flags;
            out.insert(out.end(), e, e + image::kEntrySize);
        };
        for (const Entry& o : objects_) entry(o.hash, o.address, o.size, o.flags);
        // File data starts after every entry, including the terminator (hence the + 1). For
        // example, 2 objects and 3 files put the first file's data at kFirstEntryAddress + 6 *
        // kEntrySize.
        uint32_t at = image::kFirstEntryAddress + image::kEntrySize * (objects_.size() + files_.size() + 1);
        for (const Entry& f : files_) {
            // The entry's address field holds only 16 bits of the flash address. Its size field is
            // kFileEntrySize whatever the data length; the data length only advances the next
            // address.
            entry(f.hash, static_cast<uint16_t>(at), image::kFileEntrySize, f.flags);
            at += static_cast<uint32_t>(f.data.size());
        }
        // The terminator's address is the end of the last file's data, that is, where the next
        // file would begin.
        entry(image::kTerminatorHash, static_cast<uint16_t>(at), image::kTerminatorSize,
              image::kTerminatorFlags);
        // File data follows the entries in the same order as the file entries, matching the
        // addresses computed above.
        for (const Entry& f : files_) out.insert(out.end(), f.data.begin(), f.data.end());
        return out;
    }

    // Returns the same bytes as a string, ready to write to an image file.
    std::string text() const {
        const auto b = bytes();
        return std::string(b.begin(), b.end());
    }

  private:
    std::vector<uint8_t> ram_;
    std::vector<std::pair<uint32_t, std::string>> config_;
    std::vector<Entry> objects_;
    std::vector<Entry> files_;
};

}  // namespace brindlecor::testing
