#include "server/emulation/page_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "common/byte_order.h"
#include "common/image_layout.h"
#include "common/page_codes.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

namespace {

constexpr uint32_t kAddressEnd = 0x10000;

// Executes code sequences over flash; every read is checked against the top of the address space.
class PageMachine {
  public:
    PageMachine(Device& device, std::string& out) : d_(device), out_(out) {}

    bool flashByte(uint32_t& at, uint8_t& b) const {
        if (at >= kAddressEnd) return false;
        b = d_.flash[at++];
        return true;
    }
    bool flash16(uint32_t& at, uint16_t& v) const {
        if (at + 2 > kAddressEnd) return false;
        v = readLe16(&d_.flash[at]);
        at += 2;
        return true;
    }
    bool ramBytes(uint32_t address, uint32_t count) const { return address + count <= kAddressEnd; }

    // Runs one sequence starting at `at`; on return `at` is just past the output code's last operand.
    // Sets `endPage` when 0xC2 ended the page.
    bool runSequence(uint32_t& at, bool& endPage) {
        for (;;) {
            uint8_t code = 0;
            if (!flashByte(at, code)) return false;
            const Step step = operate(code, at, endPage);
            if (step != Step::Next) return step == Step::Output;
        }
    }

  private:
    enum class Step { Next, Output, Fail };

    // A code that loads, computes or stores; the output codes go on to output().
    Step operate(uint8_t code, uint32_t& at, bool& endPage) {
        namespace c = brindlecor::code;
        switch (code) {
            case c::kLoadBit: {
                uint8_t bit = 0, unused = 0;
                if (!flashByte(at, bit) || !flashByte(at, unused)) return Step::Fail;
                d_.accumulator = d_.bitRead(bit);
                return Step::Next;
            }
            case c::kLoadByte:
            case c::kLoadInteger:
            case c::kLoadLong: {
                uint16_t address = 0;
                if (!flash16(at, address)) return Step::Fail;
                const uint32_t size = code == c::kLoadByte ? 1 : code == c::kLoadInteger ? 2 : 4;
                if (!ramBytes(address, size)) return Step::Fail;
                const uint8_t* p = &d_.ram[address];
                d_.accumulator = size == 1   ? p[0]
                                 : size == 2 ? static_cast<int16_t>(readLe16(p))
                                             : static_cast<int32_t>(readLe32(p));
                return Step::Next;
            }
            case c::kConst8: {
                uint8_t v = 0;
                if (!flashByte(at, v)) return Step::Fail;
                d_.operandRegister = v;
                return Step::Next;
            }
            case c::kConst16: {
                // The device sign-extends this operand: 40 9C loads -25536. Constants 32768..65535 are
                // therefore stored with the 32-bit form.
                uint16_t v = 0;
                if (!flash16(at, v)) return Step::Fail;
                d_.operandRegister = static_cast<int16_t>(v);
                return Step::Next;
            }
            case c::kConst32: {
                if (at + 4 > kAddressEnd) return Step::Fail;
                d_.operandRegister = static_cast<int32_t>(readLe32(&d_.flash[at]));
                at += 4;
                return Step::Next;
            }
            case c::kIncrementLong: {
                uint16_t address = 0;
                if (!flash16(at, address) || !ramBytes(address, 4)) return Step::Fail;
                const int32_t v = static_cast<int32_t>(readLe32(&d_.ram[address]));
                if (v == std::numeric_limits<int32_t>::max()) return Step::Fail;
                writeLe32(&d_.ram[address], static_cast<uint32_t>(v + 1));
                return Step::Next;
            }
            case c::kAnd:
                d_.accumulator &= d_.operandRegister;
                return Step::Next;
            case c::kOr:
                d_.accumulator |= d_.operandRegister;
                return Step::Next;
            case c::kXor:
                d_.accumulator ^= d_.operandRegister;
                return Step::Next;
            case c::kAdd:
                if (__builtin_add_overflow(d_.accumulator, d_.operandRegister, &d_.accumulator))
                    return Step::Fail;
                return Step::Next;
            case c::kMultiply:
                if (__builtin_mul_overflow(d_.accumulator, d_.operandRegister, &d_.accumulator))
                    return Step::Fail;
                return Step::Next;
            case c::kDivide:
                if (d_.operandRegister == 0) return Step::Fail;
                if (d_.accumulator == std::numeric_limits<int32_t>::min() && d_.operandRegister == -1)
                    return Step::Fail;
                d_.accumulator /= d_.operandRegister;
                return Step::Next;
            default:
                return output(code, at, endPage);
        }
    }

    // A code that ends the sequence with its output; any other byte is no code and is skipped.
    Step output(uint8_t code, uint32_t& at, bool& endPage) {
        namespace c = brindlecor::code;
        switch (code) {
            case c::kOutDecimal:
                appendDecimal(d_.accumulator);
                return Step::Output;
            case c::kOutDigit: {
                uint8_t digit = 0;
                if (!flashByte(at, digit)) return Step::Fail;
                if (digit > 10) {
                    out_ += '0';
                } else if (digit > 0) {
                    uint64_t magnitude =
                        static_cast<uint64_t>(std::llabs(static_cast<long long>(d_.accumulator)));
                    for (int i = 1; i < digit; ++i) magnitude /= 10;
                    out_ += static_cast<char>('0' + magnitude % 10);
                }
                return Step::Output;
            }
            case c::kOutString: {
                uint8_t count = 0;
                uint16_t address = 0;
                if (!flashByte(at, count) || !flash16(at, address)) return Step::Fail;
                for (uint32_t i = 0; i < count; ++i) {
                    if (address + i >= kAddressEnd) return Step::Fail;
                    const uint8_t ch = d_.ram[address + i];
                    if (ch == 0) break;
                    out_ += static_cast<char>(ch);
                }
                return Step::Output;
            }
            case c::kOutCheckedAnd:
                d_.accumulator &= d_.operandRegister;
                if (d_.accumulator != 0) out_ += "CHECKED";
                return Step::Output;
            case c::kOutCheckedEqual:
                if (((d_.accumulator ^ d_.operandRegister) & 0xFFFFFF) == 0) out_ += "CHECKED";
                return Step::Output;
            case c::kOutBit:
                d_.accumulator &= d_.operandRegister;
                out_ += d_.accumulator != 0 ? '1' : '0';
                return Step::Output;
            case c::kOutSign: {
                uint8_t positive = 0, negative = 0;
                if (!flashByte(at, positive) || !flashByte(at, negative)) return Step::Fail;
                out_ += static_cast<char>(d_.accumulator >= 0 ? positive : negative);
                return Step::Output;
            }
            case c::kOutHex: {
                static constexpr char kHex[] = "0123456789ABCDEF";
                const uint8_t low = static_cast<uint8_t>(d_.accumulator);
                out_ += kHex[low >> 4];
                out_ += kHex[low & 0xF];
                return Step::Output;
            }
            case c::kExitIfZero:
                endPage = (d_.accumulator & 0xFF) == 0;
                return Step::Output;
            default:
                return Step::Next;
        }
    }

    void appendDecimal(int32_t value) {
        char buffer[12];
        char* p = buffer + sizeof buffer;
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
    if ((flags & (img::kFilePage | img::kFileFormHandler)) == 0) out += kPlainFileHeader;
    const uint32_t end = std::min<uint32_t>(address + length, kAddressEnd);
    if (!page) {
        out.append(reinterpret_cast<const char*>(&device.flash[address]), end > address ? end - address : 0);
        return true;
    }
    PageMachine machine(device, out);
    const uint8_t* flash = device.flash.data();
    uint32_t at = address;
    while (at < end) {
        // Copy the run of plain bytes up to the next mark in one go.
        uint32_t run = at;
        while (run < end && flash[run] != code::kReferenceMark) ++run;
        out.append(reinterpret_cast<const char*>(flash + at), run - at);
        at = run;
        if (at >= end) break;
        ++at;  // the mark
        uint8_t next = 0;
        uint32_t peek = at;
        if (!machine.flashByte(peek, next)) return false;
        if (next == code::kReferenceMark) {
            out += '^';
            at = peek;
            continue;
        }
        bool endPage = false;
        if (!machine.runSequence(at, endPage)) return false;
        if (endPage) break;
    }
    return true;
}

}  // namespace brindlecor::server
