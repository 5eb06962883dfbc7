/*
 * Adapts DefinitionsCompiler to the DefinitionsStep signature, so ImageMaker can take it as its
 * default compile step or have a test step put in its place.
 */
#include "builder/definitions/definitions_compiler.h"
#include "builder/image/image_maker.h"

namespace brindlecor::builder {

void compileWithDefinitionsCompiler(const std::string& path, BuildSettings& settings,
                                    std::vector<ObjectRecord>& objects, BuildLog& log, MakeFiles& files) {
    DefinitionsCompiler(settings, objects, log, &files).compileDefinitions(path);
}

}  // namespace brindlecor::builder
