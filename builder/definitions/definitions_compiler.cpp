#include "builder/definitions/definitions_compiler.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "builder/definitions/credentials.h"
#include "builder/definitions/object_export.h"
#include "builder/definitions/scanner.h"
#include "builder/files/source_paths.h"
#include "common/format/image_layout.h"
#include "common/format/name_hash.h"
#include "common/format/password.h"
#include "common/system/native_path.h"
#include "common/text/echo_text.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

constexpr size_t kMaxNameLength = 256;  // the hash's length byte holds no more

// Lines and columns for error locations, counted forward only: the compiler asks for ever later positions.
class LineCounter {
  public:
    explicit LineCounter(const std::string& text) : text_(text) {}

    struct Place {
        int line;
        int column;  // 1-based, in bytes
    };

    // The line and column of the 1-based position; CR LF, lone LF and lone CR each end a line.
    Place placeOf(int32_t position) {
        const size_t index = position > 0 ? static_cast<size_t>(position - 1) : 0;
        const size_t limit = std::min(index, text_.size());
        for (size_t i = counted_; i < limit; ++i) {
            const char c = text_[i];
            if (static_cast<unsigned char>(c) > '\r') continue;  // most characters end no line
            if (c == '\r' || (c == '\n' && (i == 0 || text_[i - 1] != '\r'))) {
                ++line_;
                lineStart_ = i + 1;
            } else if (c == '\n') {
                lineStart_ = i + 1;  // the LF of a CR LF: the line began at the CR already
            }
        }
        counted_ = std::max(counted_, limit);
        return {line_, static_cast<int>(index - std::min(lineStart_, index)) + 1};
    }

  private:
    const std::string& text_;
    size_t counted_ = 0;
    size_t lineStart_ = 0;
    int line_ = 1;
};

std::string fixedPassword(const std::string& text, size_t width) {
    std::string field = fixedField(text, width);
    return isAllSpaces(field) ? noPasswordField(width) : field;
}

}  // namespace

struct DefinitionsCompiler::SourceFile {
    SourceFile(std::string shownPath, std::string content, int32_t readIndex)
        : path(std::move(shownPath)), text(std::move(content)), index(readIndex), lines(text) {}

    std::string nextAtom() {
        bool quoted = false;
        return getatom(text, position, quoted);
    }

    const std::string path;  // as shown in the log and in messages
    const std::string text;
    const int32_t index;  // in the make's reads, -1 when they are not recorded
    int32_t position = 1;
    LineCounter::Place statement{0, 0};  // where the statement being compiled begins
    int32_t counter = 0;                 // every file, included or not, starts its own location counter at 0
    LineCounter lines;
};

// One directive: its word and the handler that compiles it, with the setting and error title it works on.
struct DefinitionsCompiler::Directive {
    std::string_view word;  // lower case
    Flow (DefinitionsCompiler::*compile)(SourceFile&, const Directive&);
    std::string BuildSettings::*text = nullptr;  // the text setting it fills
    int16_t BuildSettings::*number = nullptr;    // the 16-bit setting it fills
    std::string_view title = {};                 // the title of its errors, where it has its own
    int16_t value = 0;                           // the direction mode it sets
};

// One type word: its handler, and the type code and size of the numbers it declares.
struct DefinitionsCompiler::TypeWord {
    std::string_view word;  // lower case
    Entered (DefinitionsCompiler::*declare)(Declaration&, const TypeWord&);
    uint8_t typeCode = image::kTypeBit;
    int16_t size = 0;
};

// The declaration being compiled: its record, already counted, and the value as written.
struct DefinitionsCompiler::Declaration {
    SourceFile& file;
    ObjectRecord& record;
    const std::string& name;  // lower case
    const std::string& value;
    bool quoted;       // the value was written in double quotes
    int32_t location;  // the file's location counter before the declaration
};

DefinitionsCompiler::DefinitionsCompiler(BuildSettings& settings, std::vector<ObjectRecord>& objects,
                                         BuildLog& log, MakeFiles* files)
    : settings_(settings), objects_(objects), log_(log), files_(files) {}

void DefinitionsCompiler::compileDefinitions(const std::string& path) {
    // The caller may have emptied or refilled the table since the last make.
    if (includeDepth_ == 0) {
        rebuildIndex();
        log_.clearLocation();  // a missing top file belongs to no statement
        chain_.clear();
        compilations_ = 0;
        stopped_ = false;
    }
    compileFile(path);
}

std::string DefinitionsCompiler::chainKey(const std::string& path) {
    // The same file by another spelling ("./a.kvd", "sub/../a.kvd", a link) is still the same file.
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(nativePath(path), ec);
    return ec ? path : pathText(canonical);
}

void DefinitionsCompiler::rebuildIndex() {
    firstWithHash_.clear();
    for (size_t i = 0; i < objects_.size(); ++i)
        firstWithHash_.insert(objects_[i].hash, static_cast<uint32_t>(i));
}

void DefinitionsCompiler::compileFile(const std::string& path) {
    if (stopped_) return;
    if (++compilations_ > kMaxCompilations) {
        log_.reportError("$Include",
                         "Too many $include files (at most " + std::to_string(kMaxCompilations) + ")");
        stopped_ = true;
        return;
    }
    log_.logLine("Making Objects from File: " + path);
    FileRead read = readSourceFile(path);
    const int32_t index =
        files_ ? static_cast<int32_t>(files_->readFile(path, read.content.has_value())) : -1;
    if (read.tooBig) {
        log_.reportError("", "File " + tooBigText(path, read.size));
        return;
    }
    if (!read.content) {
        log_.reportError("", "File not Found " + path);
        if (!read.missing) log_.explain(cannotReadText(path, read));
        return;
    }
    SourceFile file(path, std::move(*read.content), index);
    chain_.push_back(chainKey(path));
    while (!stopped_) {
        bool quoted = false;
        int32_t start = 0;
        const std::string atom = getatom(file.text, file.position, quoted, start);
        if (atom.empty()) break;
        file.statement = file.lines.placeOf(start);
        log_.setLocation(file.path, file.statement.line, file.statement.column);
        if (compileStatement(file, atom) == Flow::Stop) break;
    }
    chain_.pop_back();
    log_.clearLocation();
}

DefinitionsCompiler::Flow DefinitionsCompiler::compileStatement(SourceFile& file, const std::string& atom) {
    std::string word = lowerCase(atom);
    if (const Directive* directive = findDirective(word))
        return (this->*directive->compile)(file, *directive);
    return compileDeclaration(file, atom, std::move(word));
}

int32_t DefinitionsCompiler::number(const std::string& literal) {
    const NumberResult result = crackNumberChecked(literal);
    if (!result.ok) log_.reportError("Number", result.problem);
    return result.value;
}

// A 16-bit setting; 32768 to 65535 are taken as their bit pattern. False for an empty argument.
bool DefinitionsCompiler::setShortNumber(SourceFile& file, int16_t& setting) {
    const std::string argument = file.nextAtom();
    if (argument.empty()) return false;
    const NumberResult result = crackNumberChecked(argument);
    if (!result.ok) {
        log_.reportError("Number", result.problem);
        setting = 0;
    } else if (result.value < -32768 || result.value > 65535) {
        log_.reportError("Number", "Number out of Range: " + echoed(argument));
    } else {
        setting = static_cast<int16_t>(static_cast<uint16_t>(result.value));
    }
    return true;
}

bool DefinitionsCompiler::advanceCounter(SourceFile& file, int64_t by) {
    const int64_t next = static_cast<int64_t>(file.counter) + by;
    if (next < INT32_MIN || next > INT32_MAX) {
        log_.reportError("Number", "Number out of Range: " + decimal(next));
        return false;
    }
    file.counter = static_cast<int32_t>(next);
    return true;
}

const DefinitionsCompiler::Directive* DefinitionsCompiler::findDirective(const std::string& word) {
    using C = DefinitionsCompiler;
    using S = BuildSettings;
    static const Directive kDirectives[] = {
        {"$include", &C::includeFile},
        {"org", &C::setOrigin},
        {"$sitepath", &C::setSitePath},
        {"$sitefile", &C::setSiteFile},
        {"$exportformatfile", &C::setExportFormatFile},
        {"$exportfile", &C::setNamedPath, &S::exportFile},
        {"$exportheaderfile", &C::setNamedPath, &S::exportHeaderFile},
        {"$exportfooterfile", &C::setNamedPath, &S::exportFooterFile},
        {"$devicename", &C::setDeviceName, &S::deviceName},
        {"$initialip", &C::setText, &S::initialIp},
        {"$initializeport", &C::setNumber, nullptr, &S::initializePort},
        {"$postirqmask", &C::setNumber, nullptr, &S::postIrqMask},
        {"$dhcp", &C::setFlag, nullptr, &S::dhcpOn, "$DHCP"},
        {"$serialhandshake", &C::setFlag, nullptr, &S::serialHandshakeOn, "$SerialHandshake"},
        {"$postirq", &C::setFlag, nullptr, &S::postIrqOn, "$PostIRQ"},
        {"$secure", &C::setFlag, nullptr, &S::secureMode, "$Secure"},
        {"$downloadpassword", &C::setPassword, &S::downloadPassword},
        {"$sitepassword", &C::setPassword, &S::sitePassword},
        {"$accesspassword", &C::setCredential, &S::accessPassword},
        {"$masterpassword", &C::setCredential, &S::masterPassword},
        {"$parse", &C::addPageType},
        {"$outputonly", &C::setDirection, nullptr, nullptr, {}, image::kOutputOnly},
        {"$inputonly", &C::setDirection, nullptr, nullptr, {}, image::kInputOnly},
        {"$bidirectional", &C::setDirection, nullptr, nullptr, {}, image::kBidirectional},
        {"$export", &C::exportNow},
    };
    // Every directive but org starts with "$"; declarations, by far the most statements, skip the table.
    if (word.empty() || (word[0] != '$' && word != "org")) return nullptr;
    for (const Directive& directive : kDirectives)
        if (directive.word == word) return &directive;
    return nullptr;
}

DefinitionsCompiler::Flow DefinitionsCompiler::includeFile(SourceFile& file, const Directive&) {
    const std::string path = resolveNamedPath(file.path, file.nextAtom());
    // A file that includes itself, directly or through others, would be compiled again and again.
    if (std::find(chain_.begin(), chain_.end(), chainKey(path)) != chain_.end()) {
        log_.reportError("$Include", "Recursive $include of " + path);
        return Flow::Continue;
    }
    if (includeDepth_ + 1 > kMaxIncludeDepth) {
        log_.reportError("$Include", "Too many nested $include commands");
        return Flow::Continue;
    }
    ++includeDepth_;
    compileFile(path);
    --includeDepth_;
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setOrigin(SourceFile& file, const Directive&) {
    const std::string argument = file.nextAtom();
    if (argument.empty()) return Flow::Stop;
    file.counter = number(argument);
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setSitePath(SourceFile& file, const Directive&) {
    settings_.siteRoot = resolveNamedPath(file.path, trimSpaces(file.nextAtom()));
    std::string why;
    const bool holdsFile = folderHoldsFile(settings_.siteRoot, &why);
    if (files_) files_->listedFolder(settings_.siteRoot, holdsFile);
    if (!holdsFile) {
        log_.reportError("$SitePath", "Path " + settings_.siteRoot + " Not Found");
        if (!why.empty()) log_.explain(settings_.siteRoot + ": " + why);
        return Flow::Stop;
    }
    log_.append("Site Path is " + settings_.siteRoot + "\r\n");
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setSiteFile(SourceFile& file, const Directive&) {
    settings_.siteFile = resolveNamedPath(file.path, trimSpaces(file.nextAtom()));
    log_.view().siteFileChanged(settings_.siteFile);
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setExportFormatFile(SourceFile& file, const Directive&) {
    settings_.formatFile = resolveNamedPath(file.path, trimSpaces(file.nextAtom()));
    const FileRead format = readSourceFile(settings_.formatFile);
    if (files_) files_->readFile(settings_.formatFile, format.content.has_value());
    if (format.tooBig) {
        log_.reportError("$ExportFormatFile", "File " + tooBigText(settings_.formatFile, format.size));
        return Flow::Stop;
    }
    if (!format.content) {
        log_.reportError("$ExportFormatFile", "File " + settings_.formatFile + " Not Found");
        if (!format.missing) log_.explain(cannotReadText(settings_.formatFile, format));
        return Flow::Stop;
    }
    return Flow::Continue;
}

// The export's file names are taken as written, spaces and all.
DefinitionsCompiler::Flow DefinitionsCompiler::setNamedPath(SourceFile& file, const Directive& directive) {
    settings_.*directive.text = resolveNamedPath(file.path, file.nextAtom());
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setText(SourceFile& file, const Directive& directive) {
    settings_.*directive.text = file.nextAtom();
    return Flow::Continue;
}

// The image holds the name in a field of 64 characters; what does not fit is cut, but never silently.
DefinitionsCompiler::Flow DefinitionsCompiler::setDeviceName(SourceFile& file, const Directive& directive) {
    settings_.*directive.text = file.nextAtom();
    warnIfCut(directive, (settings_.*directive.text).size(), image::kDeviceNameSize);
    return Flow::Continue;
}

// The text itself is not shown: it may be a password, and it may be very long.
void DefinitionsCompiler::warnIfCut(const Directive& directive, size_t length, size_t kept) {
    if (length <= kept) return;
    log_.warn(std::string(directive.word) + " has " + std::to_string(length) +
              " characters; the image keeps the first " + std::to_string(kept));
}

DefinitionsCompiler::Flow DefinitionsCompiler::setNumber(SourceFile& file, const Directive& directive) {
    return setShortNumber(file, settings_.*directive.number) ? Flow::Continue : Flow::Stop;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setFlag(SourceFile& file, const Directive& directive) {
    const std::string argument = file.nextAtom();
    if (argument == "on") {
        settings_.*directive.number = -1;
    } else if (argument == "off") {
        settings_.*directive.number = 0;
    } else {
        log_.reportError(directive.title, "Variable must be on or off");
    }
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setPassword(SourceFile& file, const Directive& directive) {
    const std::string password = file.nextAtom();
    warnIfCut(directive, password.size(), image::kPasswordSize);
    settings_.*directive.text = fixedPassword(password, image::kPasswordSize);
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setCredential(SourceFile& file, const Directive& directive) {
    const std::string credential = file.nextAtom();
    warnIfCut(directive, credential.size(), kMaxCredentialLength);
    settings_.*directive.text = credentialField(credential);
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::addPageType(SourceFile& file, const Directive&) {
    const std::string extension = lowerCase(file.nextAtom());
    if (settings_.pageTypes.size() >= kMaxPageTypes) {
        log_.reportError("$Parse", "Too many page types (at most 100)");
    } else {
        settings_.pageTypes.push_back(extension);
    }
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::setDirection(SourceFile&, const Directive& directive) {
    settings_.directionMode = directive.value;
    return Flow::Continue;
}

DefinitionsCompiler::Flow DefinitionsCompiler::exportNow(SourceFile&, const Directive&) {
    exportObjects(settings_, objects_, log_, files_);
    settings_.formatFile.clear();
    settings_.exportHeaderFile.clear();
    settings_.exportFooterFile.clear();
    settings_.exportFile.clear();
    return Flow::Continue;
}

const DefinitionsCompiler::TypeWord* DefinitionsCompiler::findTypeWord(const std::string& word) {
    using C = DefinitionsCompiler;
    static const TypeWord kTypeWords[] = {
        {"dbit", &C::declareBit},
        {"db", &C::declareByteOrText, image::kTypeByte, 1},
        {"dhex", &C::declareNumber, image::kTypeHex, 1},
        {"dw", &C::declareNumber, image::kTypeInteger, 2},
        {"dd", &C::declareNumber, image::kTypeLong, 4},
        {"ds", &C::declareSpace},
        {"equ", &C::declareName},
    };
    // The words are ASCII letters: a byte lowers to one of them only from that letter or its capital.
    auto sameWord = [&word](std::string_view lowered) {
        return word.size() == lowered.size() && std::equal(word.begin(), word.end(), lowered.begin(),
                                                           [](char c, char l) { return (c | 0x20) == l; });
    };
    for (const TypeWord& type : kTypeWords)
        if (sameWord(type.word)) return &type;
    return nullptr;
}

DefinitionsCompiler::Flow DefinitionsCompiler::compileDeclaration(SourceFile& file,
                                                                  const std::string& nameAsWritten,
                                                                  std::string name) {
    if (objects_.size() >= kMaxObjects) {
        log_.reportError("Object", "Too many objects (at most 10000)");
        return Flow::Stop;
    }
    const std::string typeWord = file.nextAtom();  // compared and shown in lower case
    bool quoted = false;
    const std::string value = getatom(file.text, file.position, quoted);
    if (name.size() > kMaxNameLength) {
        log_.reportError("Object", "Object name longer than 256 characters: " + name.substr(0, 32) + "...");
        return Flow::Continue;
    }
    const int32_t hash = calcHASH(name);
    const size_t index = objects_.size();
    {
        ObjectRecord& record = objects_.emplace_back();
        record.name = name;
        record.hash = hash;
        record.declaredIn = file.index;
        record.declaredLine = file.statement.line;
        record.declaredColumn = file.statement.column;
    }
    if (reportDuplicate(name, hash)) return Flow::Stop;  // the reported record stays counted
    if (value.empty()) {
        // The text ended inside the declaration, which ends the file quietly. An empty quoted value also ends
        // it, but a make must not then pass with the rest of the file unread.
        objects_.pop_back();
        if (quoted) log_.reportError("Object", "Empty value for " + name);
        return Flow::Stop;
    }
    firstWithHash_.insert(hash, static_cast<uint32_t>(index));
    const TypeWord* type = findTypeWord(typeWord);
    if (!type) {
        log_.reportError("", "Do not understand " + nameAsWritten + " " + lowerCase(typeWord));
        return Flow::Stop;  // the record stays counted
    }
    ObjectRecord& record = objects_[index];
    record.typeWord = type->word;
    Declaration declaration{file, record, name, value, quoted, file.counter};
    const Entered entered = (this->*type->declare)(declaration, *type);
    if (entered == Entered::Stop) return Flow::Stop;
    if (entered == Entered::Typed) {
        record.direction = static_cast<uint8_t>(settings_.directionMode);
        record.secured = static_cast<uint8_t>(settings_.secureMode);
    }
    return Flow::Continue;
}

// True, after reporting it, when an earlier record has the hash: the same name, or another with its hash.
bool DefinitionsCompiler::reportDuplicate(const std::string& name, int32_t hash) {
    const std::optional<uint32_t> earlier = firstWithHash_.find(hash);
    if (!earlier) return false;
    const std::string& earlierName = objects_[*earlier].name;
    if (earlierName == name) {
        log_.reportError("", "Two Objects With the Same Name: " + name);
    } else {
        log_.reportError(
            "", "Hash values are equal.  Rename one of these objects " + name + " or " + earlierName);
    }
    return true;
}

DefinitionsCompiler::Entered DefinitionsCompiler::declareBit(Declaration& d, const TypeWord&) {
    if (d.location >= static_cast<int32_t>(image::kBitAreaBits) &&
        log_.reportError("Object", "Bit variable " + d.name + "'s location must be 0-255") ==
            Answer::Cancel) {
        return Entered::Stop;
    }
    // The make reads bit 0 of the text as a number; the text itself is what the export shows.
    number(d.value);
    d.record.typeCode = image::kTypeBit;
    d.record.address = d.location & (image::kBitAreaBits - 1);
    d.record.size = 1;
    d.record.initial = d.value;
    advanceCounter(d.file, 1);
    return Entered::Typed;
}

// db declares a Byte, or a String when its value is quoted.
DefinitionsCompiler::Entered DefinitionsCompiler::declareByteOrText(Declaration& d, const TypeWord& type) {
    if (!d.quoted) return declareNumber(d, type);
    std::string text = HTTPprocess(d.value);
    if (text.size() > 32767) {
        log_.reportError("Number", "Number out of Range: " + decimal(static_cast<long long>(text.size())));
        return Entered::Untyped;
    }
    d.record.typeCode = image::kTypeString;
    d.record.address = d.location;
    d.record.size = static_cast<int16_t>(text.size());
    d.record.initial = std::move(text);
    advanceCounter(d.file, d.record.size);
    return Entered::Typed;
}

DefinitionsCompiler::Entered DefinitionsCompiler::declareNumber(Declaration& d, const TypeWord& type) {
    d.record.typeCode = type.typeCode;
    d.record.address = d.location;
    d.record.size = type.size;
    const int32_t value = number(d.value);
    switch (type.typeCode) {
        case image::kTypeInteger:
            d.record.initial = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
            break;
        case image::kTypeLong:
            d.record.initial = value;
            break;
        default:
            d.record.initial = static_cast<uint8_t>(value & 255);
            break;
    }
    advanceCounter(d.file, type.size);
    return Entered::Typed;
}

DefinitionsCompiler::Entered DefinitionsCompiler::declareSpace(Declaration& d, const TypeWord&) {
    const NumberResult count = crackNumberChecked(d.value);
    // A count that is no number is reported once, as such, and then taken as 0.
    if (!count.ok) log_.reportError("Number", count.problem);
    const int32_t n = count.value;
    if (n > 32767 || n < -32768) {
        log_.reportError("Number", "Number out of Range: " + echoed(d.value));
        return Entered::Untyped;
    }
    d.record.address = d.location;
    d.record.size = static_cast<int16_t>(n);
    if (n < 1) {
        if (count.ok) log_.reportError("DS", "Bad Number");
        d.record.typeCode = image::kTypeBit;
    } else if (n == 1 || n == 2 || n == 4) {
        d.record.typeCode = n == 1 ? image::kTypeByte : n == 2 ? image::kTypeInteger : image::kTypeLong;
        d.record.initial = int16_t{0};
    } else {
        d.record.typeCode = image::kTypeString;
        d.record.initial = std::string();
    }
    advanceCounter(d.file, n);
    return Entered::Typed;
}

// An equ name: a Long whose address is the value, with no room, direction or secure mode of its own.
DefinitionsCompiler::Entered DefinitionsCompiler::declareName(Declaration& d, const TypeWord&) {
    d.record.typeCode = image::kTypeLong;
    d.record.address = static_cast<int16_t>(static_cast<uint16_t>(number(d.value) & 0xFFFF));
    d.record.size = 0;
    return Entered::Untyped;
}

}  // namespace brindlecor::builder
