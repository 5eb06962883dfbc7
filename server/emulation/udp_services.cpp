/*
 * Emulates the device's UDP services over its flash and RAM: a password-gated download protocol
 * that erases, programs, reads and restarts, a name query, RAM write records, and an outgoing
 * datagram described by cells in RAM. receiveDownload checks a datagram's length, password and
 * range, then copies its header and data into a continuation and hands it to run. run walks the
 * data bytes and appends one reply byte for each. An erase pauses the walk with a Wait step that
 * carries the continuation; the caller passes that continuation back to continueDownload after
 * waitMs, and the walk resumes at the next byte.
 */
#include "server/emulation/udp_services.h"

#include <algorithm>
#include <string_view>

#include "common/format/byte_order.h"
#include "common/format/download_protocol.h"
#include "common/format/image_layout.h"
#include "common/text/ip_text.h"

namespace brindlecor::server {

namespace dl = brindlecor::download;
namespace img = brindlecor::image;

namespace {

// Holds for an empty span too, since all_of is vacuously true.
bool allBytes(std::span<const uint8_t> bytes, uint8_t value) {
    return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

bool isRestart(uint8_t command) {
    return command == dl::CMD_RESTART || command == dl::CMD_FIRMWARE_RESTART;
}

// Any password is let in when the stored one is wholly the no-password byte or wholly spaces.
// Otherwise the datagram's password field must equal the stored password. The caller has already
// checked that the datagram covers the whole header.
bool passwordAccepted(const Device& device, std::span<const uint8_t> datagram) {
    const auto given = datagram.subspan(dl::kPasswordOffset, dl::kPasswordSize);
    const std::span<const uint8_t> stored(device.storedPassword);
    if (allBytes(stored, img::kNoPasswordByte) || allBytes(stored, ' ')) return true;
    if (std::equal(given.begin(), given.end(), stored.begin())) return true;
    // The restart comes with the password of the image just programmed; the device still holds the
    // previous one until that very restart, so the new one must open it too.
    const auto flashed =
        std::span<const uint8_t>(device.flash).subspan(img::kDownloadPasswordAddress, img::kPasswordSize);
    return isRestart(datagram[dl::kCommandOffset]) && std::equal(given.begin(), given.end(), flashed.begin());
}

// Resumes from c.next, which is advanced before each byte is handled. For example, an erase with
// count 3 returns three Wait steps, each adding kReplyDone. The continuation after the third has
// next == 3, so the loop is skipped and the whole reply goes out.
DownloadStep run(Device& device, DownloadContinuation c) {
    DownloadStep step;
    const uint8_t command = c.datagram[dl::kCommandOffset];
    // A count byte of 0 stands for kMaxDataSize data bytes.
    const size_t count = c.datagram[dl::kCountOffset] == 0 ? dl::kMaxDataSize : c.datagram[dl::kCountOffset];
    while (c.next < count) {
        const uint8_t data = c.datagram[dl::kHeaderSize + c.next++];
        switch (command) {
            case dl::CMD_ERASE: {
                // Every data byte of an erase clears the same block, starting at the page named by
                // the high address byte. The end is clamped so a block near the top stops at the
                // end of flash.
                const size_t first = static_cast<size_t>(c.datagram[dl::kAddressHighOffset]) * dl::kPageSize;
                const size_t end = std::min(first + dl::kEraseBlockSize, img::kFlashSize);
                std::fill(device.flash.begin() + first, device.flash.begin() + end, img::kErased);
                c.reply.push_back(dl::kReplyDone);
                step.kind = DownloadStep::Kind::Wait;
                step.waitMs = kEraseWaitMs;
                step.continuation = std::move(c);
                return step;
            }
            case dl::CMD_PROGRAM:
                // receiveDownload has already checked address + count against the flash size, so
                // programming and reading stay inside flash.
                device.flash[c.address++] = data;
                c.reply.push_back(data);
                break;
            case dl::CMD_READ:
                c.reply.push_back(device.flash[c.address++]);
                break;
            case dl::CMD_RESTART:
            case dl::CMD_FIRMWARE_RESTART:
                // Each data byte of a restart resets the device again; restarted tells the caller
                // that a reset happened.
                device.reset();
                step.restarted = true;
                c.reply.push_back(dl::kReplyDone);
                break;
            default:
                c.reply.push_back(dl::kReplyDone);
                break;
        }
    }
    step.kind = DownloadStep::Kind::Reply;
    step.reply = std::move(c.reply);
    return step;
}

}  // namespace

// Returns a default step, meaning no reply, for a datagram that is too short, the startup
// announcement, a wrong password, or a program or read that would run past flash.
DownloadStep receiveDownload(Device& device, std::span<const uint8_t> datagram) {
    constexpr std::string_view startup = dl::kStartupAnnouncement;
    if (datagram.size() < dl::kHeaderSize) return {};  // covers the empty datagram
    if (datagram.size() == startup.size() && std::equal(startup.begin(), startup.end(), datagram.begin()))
        return {};
    const size_t count = datagram[dl::kCountOffset] == 0 ? dl::kMaxDataSize : datagram[dl::kCountOffset];
    // Bytes beyond header plus count are dropped by the copy below, not refused.
    if (datagram.size() < dl::kHeaderSize + count) return {};
    if (!passwordAccepted(device, datagram)) return {};
    // The address is the high byte in pages plus the low byte. For example, high 2 and low 16 give
    // 2·kPageSize + 16.
    const uint32_t address = datagram[dl::kAddressLowOffset] +
                             static_cast<uint32_t>(dl::kPageSize) * datagram[dl::kAddressHighOffset];
    const uint8_t command = datagram[dl::kCommandOffset];
    // Erase is not range-checked here because run clamps its block to flash.
    if ((command == dl::CMD_PROGRAM || command == dl::CMD_READ) && address + count > img::kFlashSize)
        return {};

    DownloadContinuation c;
    c.datagram.assign(datagram.begin(), datagram.begin() + dl::kHeaderSize + count);
    c.address = address;
    // The reply opens with a copy of the received header.
    c.reply.assign(datagram.begin(), datagram.begin() + dl::kHeaderSize);
    return run(device, std::move(c));
}

DownloadStep continueDownload(Device& device, DownloadContinuation continuation) {
    return run(device, std::move(continuation));
}

std::vector<uint8_t> nameQueryReply(const Device& device) {
    return std::vector<uint8_t>(device.deviceName.begin(), device.deviceName.end());
}

// Applies consecutive records, each holding a count byte, a check byte that must equal the count
// xor 0xFF, a 16-bit little-endian RAM address and then the data. For example, count 4 needs check
// 0xFB. Parsing stops at the first bad record; records already copied stay in RAM. Returns how
// many records were applied.
size_t applyRamWrites(Device& device, std::span<const uint8_t> datagram) {
    Device::WriteScope scope(device, WriteSource::Udp);
    size_t records = 0;
    size_t at = 0;
    // The size check keeps size() - 1 from wrapping on an empty datagram.
    while (datagram.size() > 0 && at < datagram.size() - 1) {
        const uint8_t countByte = datagram[at + dl::kRamRecordCountOffset];
        if (datagram[at + dl::kRamRecordCheckOffset] != static_cast<uint8_t>(countByte ^ 0xFF)) break;
        // As in downloads, a count of 0 stands for the largest record, kMaxRamRecordData.
        const size_t count = countByte == 0 ? dl::kMaxRamRecordData : countByte;
        if (at + dl::kRamRecordHeaderSize + count > datagram.size()) break;
        const uint32_t address = readLe16(&datagram[at + dl::kRamRecordAddressOffset]);
        if (address + count > img::kRamSize) break;
        std::copy_n(datagram.begin() + at + dl::kRamRecordHeaderSize, count, device.ram.begin() + address);
        at += dl::kRamRecordHeaderSize + count;
        ++records;
    }
    return records;
}

// The byte count, data address, IP address and port are read little-endian from fixed RAM cells.
// Nothing is returned when the count is 0 or the data would run past RAM.
std::optional<OutgoingDatagram> outgoingDatagram(const Device& device) {
    const uint32_t count = readLe16(&device.ram[dl::kOutgoingCountRam]);
    const uint32_t data = readLe16(&device.ram[dl::kOutgoingDataRam]);
    if (count == 0 || data + count > img::kRamSize) return std::nullopt;
    OutgoingDatagram out;
    out.address = Long_to_IP(readLe32(&device.ram[dl::kOutgoingAddressRam]));
    out.port = readLe16(&device.ram[dl::kOutgoingPortRam]);
    out.bytes.assign(device.ram.begin() + data, device.ram.begin() + data + count);
    return out;
}

}  // namespace brindlecor::server
