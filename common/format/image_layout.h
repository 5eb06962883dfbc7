// The flash image format shared by the builder, the downloader and the device emulator: addresses, sizes,
// entry layout and flag bits. The image is the raw flash content from kImageBase upward, nothing more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brindlecor::image {

// The device's 16-bit address space, flash and RAM alike: every address range ends at or before this bound.
constexpr uint32_t kAddressSpaceEnd = 0x10000;
constexpr size_t kFlashSize = kAddressSpaceEnd;
constexpr size_t kRamSize = kAddressSpaceEnd;

constexpr uint32_t kImageBase = 0x4000;
constexpr size_t kMaxImageLength = 49152;  // 0xC000: the image never passes 0xFFFF
constexpr uint8_t kErased = 0xFF;

// Configuration block, 0x4000..0x40A8.
constexpr uint32_t kDeviceNameAddress = 0x4000;
constexpr size_t kDeviceNameSize = 64;
constexpr uint32_t kDownloadPasswordAddress = 0x4040;
constexpr uint32_t kSitePasswordAddress = 0x4050;
constexpr size_t kPasswordSize = 16;
constexpr uint8_t kNoPasswordByte = 0xFF;  // a password or credential field of these only means "none"
constexpr uint32_t kInitialIpAddress = 0x4060;
constexpr size_t kInitialIpSize = 4;  // the octets in dotted order
constexpr uint32_t kDhcpAddress = 0x4064;
constexpr uint32_t kPostIrqAddress = 0x4065;  // inverted: 0x00 on, 0xFF off
constexpr uint32_t kSerialHandshakeAddress = 0x4066;
constexpr uint32_t kPortInitAddress = 0x4067;
constexpr uint32_t kAccessCredentialAddress = 0x4068;
constexpr uint32_t kMasterCredentialAddress = 0x4088;
constexpr size_t kCredentialSize = 32;
constexpr uint32_t kPostIrqMaskAddress = 0x40A8;
constexpr size_t kConfigBlockSize = 169;
constexpr uint8_t kFlagOn = 0xFF;
constexpr uint8_t kFlagOff = 0x00;

// Initial RAM image: RAM 0x000..0x2FF is stored at 0x4200..0x44FF.
constexpr uint32_t kRamImageAddress = 0x4200;
constexpr size_t kRamImageSize = 0x300;
constexpr uint32_t kBitAreaRam = 0x2E0;  // the bits in RAM 0x2E0..0x2FF
constexpr uint32_t kBitAreaBits = 256;   // a Bit object's address is its bit number, 0..255
// Objects live in the RAM the image initialises (0x000 up to kRamImageSize) or at the special registers.
constexpr uint32_t kSpecialRegisterBase = 0xFF00;

// Object table, site directory and terminator: one run of 8-byte entries.
constexpr uint32_t kFirstEntryAddress = 0x4500;
constexpr size_t kEntrySize = 8;
constexpr size_t kEntryHashOffset = 0;
constexpr size_t kEntryAddressOffset = 4;
constexpr size_t kEntrySizeOffset = 6;
constexpr size_t kEntryFlagsOffset = 7;
constexpr uint8_t kMaxObjectSize = 0xFF;  // the size byte of an object entry
// A directory entry's size byte: a file's length is the gap to the next entry's address.
constexpr uint8_t kFileEntrySize = 0x00;

// The directory terminator ends the run of entries: its address is the end of the file data (0x0000 for an
// image that fills the flash); its flags byte occurs in no other entry.
constexpr uint32_t kTerminatorHash = 0xFFFFFFFF;
constexpr uint8_t kTerminatorSize = 0xFF;
constexpr uint8_t kTerminatorFlags = 0xFF;

// Object flags (byte 7 of an object entry).
constexpr uint8_t kObjectTypeMask = 0x07;
constexpr uint8_t kObjectSecure = 0x08;
constexpr uint8_t kObjectEntry = 0x20;
constexpr uint8_t kObjectOutputOnly = 0x80;

// File flags (byte 7 of a directory entry).
constexpr uint8_t kFilePasswordRequired = 0x08;
constexpr uint8_t kFileFormHandler = 0x10;  // "kvi"
constexpr uint8_t kFilePage = 0x40;

// Object type codes, in the object flags and the builder's records.
enum TypeCode : uint8_t {
    kTypeBit = 0,
    kTypeByte = 1,
    kTypeInteger = 2,
    kTypeHex = 3,  // a Byte shown in hexadecimal
    kTypeLong = 4,
    // Never produced by the builder; a foreign image may hold them, and a page reference to such an object
    // carries its address without a type.
    kTypeUnused5 = 5,
    kTypeUnused6 = 6,
    kTypeString = 7,
};

// Object directions, in the builder's records and its export; of them only output-only reaches the image
// (kObjectOutputOnly). An equ name has none.
enum Direction : uint8_t {
    kDirectionNone = 0,
    kInputOnly = 1,
    kOutputOnly = 2,
    kBidirectional = 3,
};

}  // namespace brindlecor::image
