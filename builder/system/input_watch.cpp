/*
 * Builds the watch plan from the reads and writes a make recorded, and decides for each reported
 * change whether it calls for a new make. planWatch makes every read path absolute, files its last
 * component under its parent folder, marks listed folders that were found as watched for every
 * entry, and gathers written paths as outputs. matters then looks a change up in that plan,
 * checking outputs before names.
 */
#include "builder/system/input_watch.h"

#include "builder/image/dependency_file.h"
#include "builder/site/site_paths.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

// Splits at the last slash: "/p/defs.kvd" gives "/p" and "defs.kvd", "/x" gives "/" and "x", a
// bare "a" gives "." and "a", and a trailing slash gives an empty name.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Avoids a doubled slash at the root: "/" with "x" joins to "/x".
std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool WatchPlan::matters(const std::string& folder, const std::string& name) const {
    const auto entry = folders.find(folder);
    if (entry == folders.end()) return false;
    if (name.empty()) return true;  // the folder itself went away
    const std::string path = joinPath(folder, name);
    // Outputs are checked first, so a file the make writes is ignored even when it is also read. A
    // temporary is skipped when it is longer than output plus five characters, starts with output
    // and a dot, and ends in ".part": for "/p/out.kvb", "/p/out.kvb.X.part" qualifies.
    for (const std::string& output : outputs) {
        if (path == output) return false;
        // The temporary file an image or dependency file is written to before it is renamed into place.
        if (path.size() > output.size() + 5 && path.compare(0, output.size() + 1, output + ".") == 0 &&
            path.compare(path.size() - 5, 5, ".part") == 0)
            return false;
    }
    if (entry->second.names.count(name)) return true;
    // Outside the listed folders, only the recorded names count.
    if (!entry->second.everyEntry) return false;
    const std::string extension = lowerCase(fileExtension(name));
    return extension != "kvd" && extension != "kvb";  // the walk skips them
}

WatchPlan planWatch(const MakeFiles& files, const std::vector<std::string>& alsoWritten) {
    WatchPlan plan;
    for (const MakeFiles::Read& read : files.reads()) {
        const std::string path = absolutePath(read.path);
        std::string folder, name;
        splitPath(path, folder, name);
        if (!name.empty()) plan.folders[folder].names.insert(name);
        // Only a folder that was found gets every entry watched; a missing one is watched through
        // its parent, by the name added above.
        if (read.kind == MakeFiles::Kind::Folder && read.found) plan.folders[path].everyEntry = true;
    }
    for (const std::string& path : files.writes()) plan.outputs.insert(absolutePath(path));
    for (const std::string& path : alsoWritten) plan.outputs.insert(absolutePath(path));
    return plan;
}

}  // namespace brindlecor::builder
