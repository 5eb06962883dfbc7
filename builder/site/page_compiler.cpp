#include "builder/site/page_compiler.h"

#include <optional>

#include "builder/site/site_paths.h"
#include "common/format/image_layout.h"
#include "common/format/page_codes.h"
#include "common/format/page_operators.h"
#include "common/text/echo_text.h"

namespace brindlecor::builder {

namespace {

constexpr const char* kObjectProcessing = "Object Processing";
// Scripts from elsewhere hold carets of their own (/^\s+/, [^.], a ^ b), which the compiler reads as the
// start of a reference.
constexpr const char* kLoneCaret = "a '^' in a page starts a reference; write '^^' for a caret";

// The type code and its operands: the object's load code (a String carries its size too) and address.
void emitLoad(ImageEmitter& out, const ObjectRecord& object) {
    switch (object.typeCode) {
        case image::kTypeBit:
            out.emitByte(code::kLoadBit);
            break;
        case image::kTypeByte:
        case image::kTypeHex:
            out.emitByte(code::kLoadByte);
            break;
        case image::kTypeInteger:
            out.emitByte(code::kLoadInteger);
            break;
        case image::kTypeLong:
            out.emitByte(code::kLoadLong);
            break;
        case image::kTypeString:
            out.emitByte(code::kOutString);
            out.emitByte(static_cast<uint8_t>(object.size));
            break;
        case image::kTypeUnused5:
        case image::kTypeUnused6:
            break;  // never declared; such a reference would carry only the address
    }
    out.emitLe16(static_cast<uint16_t>(object.address));
}

// The sign forms and exitif0 of the ":" operator, which take no number; false for any other argument.
bool emitNamedOutput(ImageEmitter& out, const std::string& argument) {
    for (const code::SignForm& sign : code::kSignForms) {
        if (argument == sign.argument) {
            out.emitByte(code::kOutSign);
            out.emitByte(sign.first);
            out.emitByte(sign.second);
            return true;
        }
    }
    if (argument != code::kExitIfZeroArgument) return false;
    out.emitByte(code::kExitIfZero);
    return true;
}

}  // namespace

void emitConstant(ImageEmitter& out, uint8_t token, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    // The device reads the two-byte operand as signed, so 32768..65535 need all four bytes to keep their
    // value.
    if ((v & 0xFFFF8000u) != 0) {
        out.emitByte(code::kConst32);
        out.emitLe32(v);
    } else if ((v & 0xFF00u) != 0) {
        out.emitByte(code::kConst16);
        out.emitLe16(static_cast<uint16_t>(v));
    } else {
        out.emitByte(code::kConst8);
        out.emitByte(static_cast<uint8_t>(v));
    }
    out.emitByte(token);
    if (code::followedByDecimalOutput(token)) out.emitByte(code::kOutDecimal);
}

PageCompiler::PageCompiler(const ObjectIndex& objects, ImageEmitter& out, BuildLog& log)
    : objects_(objects), out_(out), log_(log) {}

PageOutcome PageCompiler::compilePage(const std::string& text, const std::string& filePath) {
    filePath_ = filePath;
    line_ = 1;
    lineStart_ = 1;
    const auto length = static_cast<int32_t>(text.size());
    int32_t p = 1;
    while (p <= length) {
        const char c = text[p - 1];
        if (c != '^') {
            if (c == '\n') {
                ++line_;
                lineStart_ = p + 1;
            }
            out_.emitByte(static_cast<uint8_t>(c));
            ++p;
            continue;
        }
        if (nextCharAfter(text, p) == "^") {
            out_.emitByte(code::kReferenceMark);
            out_.emitByte(code::kReferenceMark);
            p += 2;
            continue;
        }
        referenceAt_ = p;
        const Reference ref = parseReference(text, p);
        const bool closed = p > referenceAt_ && p <= length && text[p - 1] == '^';
        ++p;
        if (emitReference(ref, closed) == Answer::Cancel) return PageOutcome::Cancelled;
    }
    return PageOutcome::Finished;
}

Answer PageCompiler::reportAtReference(const std::string& title, const std::string& text,
                                       const std::string& cause) {
    log_.setLocation(filePath_, line_, referenceAt_ - lineStart_ + 1);
    const Answer answer = log_.reportError(title, text, cause);
    log_.clearLocation();
    return answer;
}

Answer PageCompiler::objectError(const std::string& problem, const std::string& cause) {
    return reportAtReference(kObjectProcessing, problem + "\r\n\r\nFile: " + filePath_, cause);
}

Answer PageCompiler::emitReference(const Reference& ref, bool closed) {
    const ObjectRecord* found = objects_.find(ref.name);
    // A reference without a name, or an unknown one that no "^" closes, is most likely a caret of a script.
    if (!found)
        return objectError("No Object Found by the Name: " + ref.name,
                           ref.name.empty() || !closed ? kLoneCaret : "");
    const ObjectRecord& object = *found;
    out_.emitByte(code::kReferenceMark);
    emitLoad(out_, object);
    if (object.typeCode == image::kTypeString) return Answer::Ok;
    emitOperator(object, ref);
    return Answer::Ok;
}

void PageCompiler::emitOperator(const ObjectRecord& object, const Reference& ref) {
    if (ref.modifier == ' ') {
        out_.emitByte(object.typeCode == image::kTypeHex ? code::kOutHex : code::kOutDecimal);
        return;
    }
    if (ref.modifier == ':' && emitNamedOutput(out_, ref.argument)) return;
    const std::optional<uint8_t> token = code::numberOperatorCode(ref.modifier);
    if (!token) return;  // "\", "(", ")" and "%" are read but compile to nothing
    // Only an unknown name ends the directory's walk on Cancel; this report and the ones below go on
    // whatever the answer, as the bit number's does.
    const NumberResult number = crackNumberChecked(ref.argument);
    if (!number.ok) {
        objectError(number.problem);
        return;
    }
    int32_t v = number.value;
    switch (ref.modifier) {
        case ':':
            // The digit position is one byte on the device; a wider number would silently wrap.
            if (v < 0 || v > 255) {
                objectError("Digit Position Must Be 0-255: " + echoed(ref.argument));
                return;
            }
            out_.emitByte(*token);
            out_.emitByte(static_cast<uint8_t>(v));
            return;
        case '-':
            v = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
            break;
        case '\'':
            if (v < 0) {
                objectError("Number out of Range: " + echoed(ref.argument));
                return;
            }
            if (v >= 32) {
                reportAtReference("Bit Object", "object.bit bit must be less than 32");
                v = 31;
            }
            v = static_cast<int32_t>(uint32_t{1} << v);
            break;
        default:
            break;
    }
    emitConstant(out_, *token, v);
}

}  // namespace brindlecor::builder
