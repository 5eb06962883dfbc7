/*
 * Produces a stored file's response body and, for pages, runs the code sequences that follow
 * reference marks, appending everything to out. renderFile copies plain runs of flash through
 * unchanged and turns a doubled mark into a literal '^'. Each other mark goes to
 * PageMachine::runSequence, which loads operands into the device's accumulator and operand
 * register, applies arithmetic and stops at the first output code or at exit-if-zero. Every read
 * from flash or RAM is bounded by the end of the address space. An out-of-range read, an
 * arithmetic overflow or a division fault makes the render return false, leaving whatever was
 * already appended in out.
 */
#include "server/emulation/page_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"
#include "common/format/page_codes.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

namespace {

// Executes code sequences over flash; every read is checked against the top of the address space.
class PageMachine {
  public:
    PageMachine(Device& device, std::string& out) : d_(device), out_(out) {}

    // flashByte reads one byte and advances at. It fails without moving at once at reaches the end
    // of the address space.
    bool flashByte(uint32_t& at, uint8_t& b) const {
        if (at >= img::kAddressSpaceEnd) return false;
        b = d_.flash[at++];
        return true;
    }
    bool flash16(uint32_t& at, uint16_t& v) const {
        // Both bytes must lie below the end; the operand is little-endian.
        if (at + 2 > img::kAddressSpaceEnd) return false;
        v = readLe16(&d_.flash[at]);
        at += 2;
        return true;
    }
    // This only checks bounds, and the callers index ram themselves afterwards.
    bool ramBytes(uint32_t address, uint32_t count) const { return address + count <= img::kAddressSpaceEnd; }

    // Runs one sequence starting at `at`; on return `at` is just past the output code's last operand.
    // Sets `endPage` when 0xC2 ended the page. Codes with more than a line of work each have a function of
    // their own, so that one switch still decides every code.
    bool runSequence(uint32_t& at, bool& endPage) {
        namespace c = brindlecor::code;
        for (;;) {
            uint8_t code = 0;
            // Running off the end of flash before an output code fails the render.
            if (!flashByte(at, code)) return false;
            switch (code) {
                case c::kLoadBit:
                    if (!loadBit(at)) return false;
                    break;
                case c::kLoadByte:
                case c::kLoadInteger:
                case c::kLoadLong:
                    if (!loadRam(code, at)) return false;
                    break;
                case c::kConst8:
                    if (!loadConst8(at)) return false;
                    break;
                case c::kConst16:
                    if (!loadConst16(at)) return false;
                    break;
                case c::kConst32:
                    if (!loadConst32(at)) return false;
                    break;
                case c::kIncrementLong:
                    if (!incrementLong(at)) return false;
                    break;
                case c::kAnd:
                    d_.accumulator &= d_.operandRegister;
                    break;
                case c::kOr:
                    d_.accumulator |= d_.operandRegister;
                    break;
                case c::kXor:
                    d_.accumulator ^= d_.operandRegister;
                    break;
                case c::kAdd:
                    // Add and multiply fail the render on signed overflow instead of wrapping. The
                    // builtin still leaves the wrapped value in the accumulator.
                    if (__builtin_add_overflow(d_.accumulator, d_.operandRegister, &d_.accumulator))
                        return false;
                    break;
                case c::kMultiply:
                    if (__builtin_mul_overflow(d_.accumulator, d_.operandRegister, &d_.accumulator))
                        return false;
                    break;
                case c::kDivide:
                    if (d_.operandRegister == 0) return false;
                    // INT32_MIN divided by -1 has no int32 result, so it fails just as division by
                    // zero does.
                    if (d_.accumulator == std::numeric_limits<int32_t>::min() && d_.operandRegister == -1)
                        return false;
                    d_.accumulator /= d_.operandRegister;
                    break;
                case c::kOutDecimal:
                    appendDecimal(d_.accumulator);
                    // Each output code ends the sequence, so one mark yields at most one output.
                    return true;
                case c::kOutDigit:
                    return outDigit(at);
                case c::kOutString:
                    return outString(at);
                case c::kOutCheckedAnd:
                    d_.accumulator &= d_.operandRegister;
                    // Checked-and leaves the masked value in the accumulator for later codes.
                    if (d_.accumulator != 0) out_ += "CHECKED";
                    return true;
                case c::kOutCheckedEqual:
                    // Only the bits under kCheckedEqualMask take part in the comparison.
                    if (((d_.accumulator ^ d_.operandRegister) & c::kCheckedEqualMask) == 0)
                        out_ += "CHECKED";
                    return true;
                case c::kOutBit:
                    d_.accumulator &= d_.operandRegister;
                    out_ += d_.accumulator != 0 ? '1' : '0';
                    return true;
                case c::kOutSign:
                    return outSign(at);
                case c::kOutHex:
                    outHex();
                    return true;
                case c::kExitIfZero:
                    // Exit-if-zero produces no output. It only tells renderFile whether to drop
                    // the rest of the page.
                    endPage = (d_.accumulator & c::kExitIfZeroMask) == 0;
                    return true;
                default:
                    // An unknown byte is stepped over, and the loop reads the next one.
                    break;  // not a code: skipped
            }
        }
    }

  private:
    bool loadBit(uint32_t& at) {
        uint8_t bit = 0, unused = 0;
        // The second operand byte is read only to step past it.
        if (!flashByte(at, bit) || !flashByte(at, unused)) return false;
        d_.accumulator = d_.bitRead(bit);
        return true;
    }

    bool loadRam(uint8_t code, uint32_t& at) {
        namespace c = brindlecor::code;
        uint16_t address = 0;
        if (!flash16(at, address)) return false;
        // Byte loads are zero-extended, while integer and long loads are sign-extended: FF FF as
        // an integer gives -1, and FF as a byte gives 255.
        const uint32_t size = code == c::kLoadByte ? 1 : code == c::kLoadInteger ? 2 : 4;
        if (!ramBytes(address, size)) return false;
        const uint8_t* p = &d_.ram[address];
        d_.accumulator = size == 1   ? p[0]
                         : size == 2 ? static_cast<int16_t>(readLe16(p))
                                     : static_cast<int32_t>(readLe32(p));
        return true;
    }

    bool loadConst8(uint32_t& at) {
        uint8_t v = 0;
        if (!flashByte(at, v)) return false;
        d_.operandRegister = v;
        return true;
    }

    // The device sign-extends this operand: 40 9C loads -25536. Constants 32768..65535 are therefore stored
    // with the 32-bit form.
    bool loadConst16(uint32_t& at) {
        uint16_t v = 0;
        if (!flash16(at, v)) return false;
        d_.operandRegister = static_cast<int16_t>(v);
        return true;
    }

    bool loadConst32(uint32_t& at) {
        // All four bytes are checked before reading, as flash16 does for two.
        if (at + 4 > img::kAddressSpaceEnd) return false;
        d_.operandRegister = static_cast<int32_t>(readLe32(&d_.flash[at]));
        at += 4;
        return true;
    }

    bool incrementLong(uint32_t& at) {
        uint16_t address = 0;
        if (!flash16(at, address) || !ramBytes(address, 4)) return false;
        const int32_t v = static_cast<int32_t>(readLe32(&d_.ram[address]));
        // A Long already at INT32_MAX fails the render instead of wrapping, and its RAM is left
        // untouched.
        if (v == std::numeric_limits<int32_t>::max()) return false;
        // The write is made inside a Page write scope, so the device attributes it to the page
        // source.
        Device::WriteScope scope(d_, WriteSource::Page);
        writeLe32(&d_.ram[address], static_cast<uint32_t>(v + 1));
        return true;
    }

    bool outDigit(uint32_t& at) {
        uint8_t digit = 0;
        if (!flashByte(at, digit)) return false;
        // Digit n picks the nth decimal place from the right of the accumulator's magnitude. With
        // 1234 and n=2, 1234/10 gives 123, and 123%10 gives '3'. An n above kDigitPlaces prints
        // '0', and n=0 prints nothing.
        if (digit > code::kDigitPlaces) {
            out_ += '0';
        } else if (digit > 0) {
            // Widening before llabs keeps the magnitude of INT32_MIN representable.
            uint64_t magnitude = static_cast<uint64_t>(std::llabs(static_cast<long long>(d_.accumulator)));
            for (int i = 1; i < digit; ++i) magnitude /= 10;
            out_ += static_cast<char>('0' + magnitude % 10);
        }
        return true;
    }

    bool outString(uint32_t& at) {
        uint8_t count = 0;
        uint16_t address = 0;
        if (!flashByte(at, count) || !flash16(at, address)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            // Each character's address is checked on its own, and a NUL before count characters
            // ends the string early.
            if (address + i >= img::kAddressSpaceEnd) return false;
            const uint8_t ch = d_.ram[address + i];
            if (ch == 0) break;
            out_ += static_cast<char>(ch);
        }
        return true;
    }

    bool outSign(uint32_t& at) {
        uint8_t positive = 0, negative = 0;
        if (!flashByte(at, positive) || !flashByte(at, negative)) return false;
        // Zero counts as positive.
        out_ += static_cast<char>(d_.accumulator >= 0 ? positive : negative);
        return true;
    }

    void outHex() {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Only the low 8 bits are shown, always as two uppercase digits, so -1 gives FF.
        const uint8_t low = static_cast<uint8_t>(d_.accumulator);
        out_ += kHex[low >> 4];
        out_ += kHex[low & 0xF];
    }

    void appendDecimal(int32_t value) {
        // Twelve characters hold the longest result, -2147483648.
        char buffer[12];
        char* p = buffer + sizeof buffer;
        // Negating in unsigned arithmetic gives INT32_MIN its magnitude, 2147483648, without
        // signed overflow.
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) *--p = '-';
        out_.append(p, static_cast<size_t>(buffer + sizeof buffer - p));
    }

    Device& d_;
    std::string& out_;
};

}  // namespace

bool renderFile(Device& device, uint16_t address, uint32_t length, uint8_t flags, std::string& out) {
    const bool page = (flags & img::kFilePage) != 0;
    // Only files flagged as neither page nor form handler get the plain-file header, and it goes
    // ahead of the body.
    if ((flags & (img::kFilePage | img::kFileFormHandler)) == 0) out += kPlainFileHeader;
    // Clipping to the address space keeps the copying and the mark scan inside flash.
    const uint32_t end = std::min<uint32_t>(address + length, img::kAddressSpaceEnd);
    if (!page) {
        // A file that is not a page is returned as its stored bytes, with no codes run.
        out.append(reinterpret_cast<const char*>(&device.flash[address]), end > address ? end - address : 0);
        return true;
    }
    PageMachine machine(device, out);
    const uint8_t* flash = device.flash.data();
    uint32_t at = address;
    while (at < end) {
        // Copy the run of plain bytes up to the next mark in one go.
        const void* mark = std::memchr(flash + at, code::kReferenceMark, end - at);
        // run is the flash offset of the mark, or end when no mark remains.
        const uint32_t run = mark ? static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - flash) : end;
        out.append(reinterpret_cast<const char*>(flash + at), run - at);
        at = run;
        if (at >= end) break;
        ++at;  // the mark
        uint8_t next = 0;
        uint32_t peek = at;
        // The byte after the mark is only peeked, and at moves past it only for a doubled mark.
        // Peeking past the address space fails the render.
        if (!machine.flashByte(peek, next)) return false;
        if (next == code::kReferenceMark) {
            out += '^';
            at = peek;
            continue;
        }
        bool endPage = false;
        // runSequence returns at just past its output code, possibly beyond end, which then ends
        // the loop.
        if (!machine.runSequence(at, endPage)) return false;
        // Once exit-if-zero fires, the rest of the page is dropped.
        if (endPage) break;
    }
    return true;
}

}  // namespace brindlecor::server
