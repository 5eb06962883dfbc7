/*
 * Holds the emulated device's flash and RAM and derives its running state from the flash.
 * loadImage and reset both run resetFromFlash inside a WriteScope tagged with their source; it
 * copies the RAM image, the device name and the stored password out of flash. lookup searches the
 * flash's entry table by hash. The bit writers go through ramWrite, which fires the effect
 * registers and sets the change flag.
 */
#include "server/emulation/device.h"

#include <algorithm>

#include "common/format/image_layout.h"
#include "common/format/image_reader.h"
#include "common/text/enum_names.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

// The names are indexed by WriteSource up to Load, and the first of them is empty.
const char* writeSourceName(WriteSource source) {
    return enumName<WriteSource::Load>(
        source, {"", "form", "page", "serial", "udp", "bench", "timer", "reset", "load"});
}

Device::Device() {
    flash.fill(img::kErased);
}

std::optional<std::string> Device::loadImage(std::span<const uint8_t> image) {
    // An image longer than kMaxImageLength is refused before any flash is touched.
    if (image.size() > img::kMaxImageLength)
        return "Image is " + std::to_string(image.size()) + " bytes; at most " +
               std::to_string(img::kMaxImageLength) + " bytes fit the flash";
    // Everything from the image base on is erased first, so a shorter image leaves nothing of the
    // previous one behind.
    std::fill(flash.begin() + img::kImageBase, flash.end(), img::kErased);
    std::copy(image.begin(), image.end(), flash.begin() + img::kImageBase);
    WriteScope scope(*this, WriteSource::Load);
    resetFromFlash();
    return std::nullopt;
}

void Device::reset() {
    WriteScope scope(*this, WriteSource::Reset);
    resetFromFlash();
}

void Device::resetFromFlash() {
    ++tableGeneration_;
    // These copies write ram directly rather than through ramWrite, so no effect register fires
    // and kChangeFlag is not set by a reset.
    std::copy_n(flash.begin() + img::kRamImageAddress, img::kRamImageSize, ram.begin());
    deviceName.assign(reinterpret_cast<const char*>(&flash[img::kDeviceNameAddress]), img::kDeviceNameSize);
    std::copy_n(flash.begin() + img::kDownloadPasswordAddress, img::kPasswordSize, storedPassword.begin());
    effects_->resetSerialPort();
    for (uint16_t a = kResetRegistersFirst; a <= kResetRegistersLast; ++a) ram[a] = kResetRegisterValue;
}

std::optional<LookupRecord> Device::lookup(uint32_t hash) const {
    for (uint32_t at = img::kFirstEntryAddress; at + img::kEntrySize <= img::kFlashSize;
         at += img::kEntrySize) {
        const img::Entry entry = img::readEntry(&flash[at]);
        // The terminator (and erased flash) ends the search; it never answers a lookup itself.
        if (img::isTerminator(entry)) return std::nullopt;
        if (entry.hash != hash) continue;
        LookupRecord rec;
        rec.hash = hash;
        rec.address = entry.address;
        rec.size = entry.size;
        rec.flags = entry.flags;
        rec.entryAddress = static_cast<uint16_t>(at);
        const uint32_t next = at + img::kEntrySize;
        uint32_t end = rec.address;
        // The data runs up to where the next entry's data ends before. When no next entry fits in
        // flash, end stays at the address.
        if (next + img::kEntrySize <= img::kFlashSize) end = img::dataEndBefore(img::readEntry(&flash[next]));
        // An end at or before the address gives length 0 rather than a wrapped unsigned
        // difference.
        rec.length = end > rec.address ? end - rec.address : 0;
        return rec;
    }
    return std::nullopt;
}

void Device::ramWrite(uint16_t address, uint8_t value) {
    // Each write to an effect register calls its effect, even when the value is unchanged; only a
    // real change sets kChangeFlag.
    if (address == kOutgoingDatagramRegister) {
        effects_->sendOutgoingDatagram();
    } else if (address == kSerialOutputRegister) {
        effects_->serialOutput(value);
    }
    if (ram[address] != value) {
        ram[address] = value;
        status |= kChangeFlag;
    }
}

int Device::bitRead(uint8_t bit) const {
    // Bit n lies in byte n / 8 of the bit area at position n % 8, so bit 13 is bit 5 of the second
    // byte.
    return (ram[img::kBitAreaRam + bit / 8] >> (bit % 8)) & 1;
}

void Device::bitWrite(uint8_t bit, int value) {
    const uint16_t at = static_cast<uint16_t>(img::kBitAreaRam + bit / 8);
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    ramWrite(at, static_cast<uint8_t>((value & 1) ? (ram[at] | mask) : (ram[at] & ~mask)));
}

void Device::bitToggle(uint8_t bit) {
    const uint16_t at = static_cast<uint16_t>(img::kBitAreaRam + bit / 8);
    ramWrite(at, static_cast<uint8_t>(ram[at] ^ (1u << (bit % 8))));
}

void Device::countdownTick() {
    // The countdown stops at 0. The decrement writes ram directly, so it does not set kChangeFlag.
    if (ram[kCountdownRegister] == 0) return;
    WriteScope scope(*this, WriteSource::Timer);
    --ram[kCountdownRegister];
}

}  // namespace brindlecor::server
