/*
 * Turns a stored page back into readable text. Plain bytes are copied through and "^^" stays as
 * written. Each single "^" starts a code sequence, read step by step with operandLength until an
 * output code ends it. referenceText then tries to match the steps to the reference forms the
 * builder compiles: objectText gives the object part and operatorText the operator part. A
 * sequence that matches none of them is shown as its hex bytes in "^{...}^", and one that the end
 * of the file cuts off is also recorded as a problem.
 */
#include "common/format/page_listing.h"

#include <cstdio>

#include "common/format/byte_order.h"
#include "common/format/page_codes.h"
#include "common/format/page_operators.h"

namespace brindlecor {

namespace {

namespace c = code;

struct Step {
    uint8_t code;
    std::span<const uint8_t> operands;
};

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The object part of a reference: its name, or its address with what the load reads there.
std::string objectText(const Step& load, const ObjectNamer& nameOf) {
    // Only kOutString carries a size, in its first operand byte, with the address after it. Every
    // other code has its address in the first two operand bytes.
    const uint8_t size = load.code == c::kOutString ? load.operands[0] : 0;
    const uint16_t address = readLe16(load.operands.data() + (load.code == c::kOutString ? 1 : 0));
    // An empty namer, or one that returns "", falls back to the address form.
    if (nameOf) {
        std::string name = nameOf(load.code, address, size);
        if (!name.empty()) return name;
    }
    switch (load.code) {
        case c::kLoadBit:
            // Only the first operand byte is shown, so "80 09 00" lists as "#bit9".
            return "#bit" + std::to_string(load.operands[0]);
        case c::kLoadInteger:
            return "#" + hex(address, 4) + "[dw]";
        case c::kLoadLong:
            return "#" + hex(address, 4) + "[dd]";
        case c::kOutString:
            return "#" + hex(address, 4) + "[" + std::to_string(size) + "]";
        default:
            return "#" + hex(address, 4);
    }
}

bool constantOf(const Step& s, int32_t& value) {
    switch (s.code) {
        case c::kConst8:
            value = s.operands[0];
            return true;
        case c::kConst16:
            // For example, operand bytes 40 9C give 0x9C40, which is -25536.
            value = static_cast<int16_t>(readLe16(s.operands.data()));  // the device sign-extends it
            return true;
        case c::kConst32:
            value = static_cast<int32_t>(readLe32(s.operands.data()));
            return true;
        default:
            return false;
    }
}

// The ":" forms without a number: a digit position, a sign form or exitif0.
bool namedOutputText(const Step& s, std::string& out) {
    switch (s.code) {
        case c::kOutDecimal:
        case c::kOutHex:
            // A plain reference has no operator text, so a decimal and a hex output both list as
            // just the object.
            out = "";
            return true;
        case c::kExitIfZero:
            out = ":" + std::string(c::kExitIfZeroArgument);
            return true;
        case c::kOutDigit:
            out = ":" + std::to_string(s.operands[0]);
            return true;
        case c::kOutSign:
            // The two operand bytes must match one form's pair exactly; any other pair leaves the
            // sequence shown as bytes.
            for (const c::SignForm& sign : c::kSignForms) {
                if (s.operands[0] == sign.first && s.operands[1] == sign.second) {
                    out = ":" + std::string(sign.argument);
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

// The operator part of a reference the builder compiles to these steps after the load; false when no
// reference compiles to them.
bool operatorText(std::span<const Step> tail, std::string& out) {
    // A single step after the load is an output that takes no number.
    if (tail.size() == 1) return namedOutputText(tail[0], out);
    int32_t v = 0;
    // Every other form starts with a constant step.
    if (tail.size() < 2 || !constantOf(tail[0], v)) return false;
    const uint8_t op = tail[1].code;
    const std::optional<char> sign = c::numberOperatorSign(op);
    // kOutDigit takes its digit position as its own operand, so a constant followed by it is no
    // compiled reference.
    if (!sign || op == c::kOutDigit) return false;
    // Arithmetic and bitwise codes need exactly constant, code, kOutDecimal, and output codes need
    // exactly constant, code. So "8C 01 AA AD 98" has one step too many and is rejected.
    if (c::followedByDecimalOutput(op) ? tail.size() != 3 || tail[2].code != c::kOutDecimal
                                       : tail.size() != 2)
        return false;
    if (op == c::kOutBit) {
        const auto mask = static_cast<uint32_t>(v);
        // Only a mask with a single bit set has a "'" form. For example, 8 gives "'3", 0x80000000
        // gives "'31", and 3 is rejected.
        if (mask == 0 || (mask & (mask - 1)) != 0) return false;
        int bit = 0;
        while ((mask >> bit) != 1) ++bit;
        out = "'" + std::to_string(bit);
    } else if (op == c::kAdd && v < 0) {
        // Negating through int64_t keeps INT32_MIN from overflowing. A constant of 0xFFFFFFFF
        // lists as "-1".
        out = "-" + std::to_string(-static_cast<int64_t>(v));
    } else {
        // The table's first sign for the code is used, so a kAdd with a constant of zero or more
        // shows "+".
        out = *sign + std::to_string(v);
    }
    return true;
}

bool referenceText(std::span<const Step> steps, const ObjectNamer& nameOf, std::string& out) {
    if (steps.empty()) return false;
    const Step& load = steps[0];
    // A string output stands alone as its own load and output.
    if (load.code == c::kOutString) {
        if (steps.size() != 1) return false;
        out = objectText(load, nameOf);
        return true;
    }
    // A sequence starting with any other code, such as kIncrementLong, is not a reference.
    if (load.code != c::kLoadBit && load.code != c::kLoadByte && load.code != c::kLoadInteger &&
        load.code != c::kLoadLong)
        return false;
    std::string op;
    if (!operatorText(steps.subspan(1), op)) return false;
    out = objectText(load, nameOf) + op;
    return true;
}

}  // namespace

PageListing listPage(std::span<const uint8_t> stored, const ObjectNamer& nameOf) {
    PageListing listing;
    const size_t n = stored.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = stored[i];
        if (b != c::kReferenceMark) {
            listing.text += static_cast<char>(b);
            ++i;
            continue;
        }
        // An escaped caret is copied as is and is not counted as a reference.
        if (i + 1 < n && stored[i + 1] == c::kReferenceMark) {
            listing.text += "^^";
            i += 2;
            continue;
        }
        // One code sequence, read as the device reads it.
        std::vector<Step> steps;
        // skipped marks that a byte with no code was inside the sequence. cut marks that the file
        // ended before an output code.
        bool skipped = false, cut = false;
        size_t j = i + 1;
        for (;;) {
            if (j >= n) {
                cut = true;
                break;
            }
            const uint8_t code = stored[j];
            const int length = c::operandLength(code);
            // The device skips such a byte, and so does the reading here, but the sequence can
            // then only be listed as bytes.
            if (length < 0) {
                skipped = true;
                ++j;
                continue;
            }
            if (j + 1 + static_cast<size_t>(length) > n) {
                cut = true;
                // Moving j to the end makes the byte dump take in every remaining byte.
                j = n;
                break;
            }
            steps.push_back({code, stored.subspan(j + 1, static_cast<size_t>(length))});
            j += 1 + static_cast<size_t>(length);
            if (c::endsSequence(code)) break;
        }
        // Every sequence is counted, readable or not. Its byte count covers the "^" and its codes,
        // since the stored sequence has no closing caret.
        ++listing.references;
        listing.referenceBytes += j - i;
        std::string reference;
        if (!skipped && !cut && referenceText(steps, nameOf, reference)) {
            listing.text += "^" + reference + "^";
        } else {
            listing.text += "^{";
            for (size_t k = i + 1; k < j; ++k) {
                char byte[4];
                // The dump leaves out the leading "^" and separates the bytes with single spaces.
                std::snprintf(byte, sizeof byte, k == i + 1 ? "%02X" : " %02X", stored[k]);
                listing.text += byte;
            }
            listing.text += "}^";
            // Only a cut sequence is a problem; skipped bytes show only in the dump. The offset is
            // that of the sequence's "^".
            if (cut)
                listing.problems.push_back(
                    {i, "the reference at offset " + std::to_string(i) +
                            " runs past the end of the file; the device reads on into the bytes after it"});
        }
        i = j;
    }
    return listing;
}

}  // namespace brindlecor
