// What the definitions tests share: the builder's recording view and scratch folder (builder/log), and a
// one-call compile.
#pragma once

#include <string>
#include <vector>

#include "builder/definitions/build_state.h"
#include "builder/definitions/definitions_compiler.h"
#include "builder/log/build_log.h"
#include "builder/log/testing_view.h"

namespace brindlecor::builder::definitions_testing {

// One builder's state and a compiler over it, as a make would use them.
struct Session {
    testing::RecordingView view;
    BuildLog log{view};
    BuildSettings settings;
    std::vector<ObjectRecord> objects;
    DefinitionsCompiler compiler{settings, objects, log};

    // Empties the table and compiles the file, as a make does.
    void make(const std::string& path) {
        objects.clear();
        compiler.compileDefinitions(path);
    }
    const ObjectRecord* find(const std::string& name) const {
        for (const auto& object : objects)
            if (object.name == name) return &object;
        return nullptr;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& object : objects) out.push_back(object.name);
        return out;
    }
};

}  // namespace brindlecor::builder::definitions_testing
