// The definitions file compiler: reads a definitions file and the files it includes into the object table
// and the build settings, reporting problems through the build log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/definitions/build_state.h"
#include "builder/definitions/first_by_hash.h"
#include "builder/files/make_files.h"
#include "builder/log/build_log.h"

namespace brindlecor::builder {

class DefinitionsCompiler {
  public:
    // files, when given, records every file and folder the compile reads and decides whether $export writes.
    DefinitionsCompiler(BuildSettings& settings, std::vector<ObjectRecord>& objects, BuildLog& log,
                        MakeFiles* files = nullptr);

    // Compiles one file (and its includes), appending to the object table; the caller empties the table
    // before a make. Relative paths named inside a file are taken from that file's folder.
    void compileDefinitions(const std::string& path);

    static constexpr int kMaxIncludeDepth = 8;
    // File compilations in one make, the top file and every include counted.
    static constexpr int kMaxCompilations = 10000;

  private:
    struct SourceFile;
    struct Directive;
    struct TypeWord;
    struct Declaration;
    enum class Flow { Continue, Stop };
    // How a type word left its record: a typed record takes the direction and secure modes, an untyped one
    // (an equ name, a value out of range) keeps none; Stop ends the file.
    enum class Entered { Typed, Untyped, Stop };

    void compileFile(const std::string& path);
    Flow compileStatement(SourceFile& file, const std::string& atom);
    static const Directive* findDirective(const std::string& word);
    static const TypeWord* findTypeWord(const std::string& wordAsWritten);
    // name is nameAsWritten in lower case.
    Flow compileDeclaration(SourceFile& file, const std::string& nameAsWritten, std::string name);
    bool reportDuplicate(const std::string& name, int32_t hash);

    // Directives: each reads its arguments from the file; Stop ends the file.
    Flow includeFile(SourceFile& file, const Directive& directive);
    Flow setOrigin(SourceFile& file, const Directive& directive);
    Flow setSitePath(SourceFile& file, const Directive& directive);
    Flow setSiteFile(SourceFile& file, const Directive& directive);
    Flow setExportFormatFile(SourceFile& file, const Directive& directive);
    Flow setNamedPath(SourceFile& file, const Directive& directive);
    Flow setText(SourceFile& file, const Directive& directive);
    Flow setDeviceName(SourceFile& file, const Directive& directive);
    Flow setNumber(SourceFile& file, const Directive& directive);
    Flow setFlag(SourceFile& file, const Directive& directive);
    Flow setPassword(SourceFile& file, const Directive& directive);
    Flow setCredential(SourceFile& file, const Directive& directive);
    Flow addPageType(SourceFile& file, const Directive& directive);
    Flow setDirection(SourceFile& file, const Directive& directive);
    Flow exportNow(SourceFile& file, const Directive& directive);

    // Type words: each fills the record of one declaration from its value.
    Entered declareBit(Declaration& declaration, const TypeWord& type);
    Entered declareByteOrText(Declaration& declaration, const TypeWord& type);
    Entered declareNumber(Declaration& declaration, const TypeWord& type);
    Entered declareSpace(Declaration& declaration, const TypeWord& type);
    Entered declareName(Declaration& declaration, const TypeWord& type);

    bool setShortNumber(SourceFile& file, int16_t& setting);
    void warnIfCut(const Directive& directive, size_t length, size_t kept);
    int32_t number(const std::string& literal);
    bool advanceCounter(SourceFile& file, int64_t by);
    void rebuildIndex();
    static std::string chainKey(const std::string& path);

    BuildSettings& settings_;
    std::vector<ObjectRecord>& objects_;
    BuildLog& log_;
    MakeFiles* files_;
    int16_t includeDepth_ = 0;
    std::vector<std::string> chain_;  // the files being compiled, from the top file down to this one
    int compilations_ = 0;
    bool stopped_ = false;  // the compile stopped altogether
    // hash -> first record with that hash; that record decides any later duplicate.
    FirstByHash firstWithHash_;
};

}  // namespace brindlecor::builder
