/*
 * Decides whether a side file may be written at a path. It checks, in this order, the path itself
 * and the make's sources, then the image, each file the make wrote, the command's other outputs
 * and the site folder. The first reason found is returned as text, and "" means the path is
 * allowed.
 */
#include "builder/image/side_output.h"

#include <filesystem>

#include "builder/files/make_outputs.h"
#include "builder/site/site_walk.h"
#include "common/system/native_path.h"

namespace brindlecor::builder {

namespace {

// One file under two paths: the same spelling once made absolute, or the same file reached by a link.
bool sameFile(const std::string& a, const std::string& b) {
    // Equal absolute spellings settle the question without touching the disk; equivalent() then
    // catches links and other spellings of an existing file, and any error it reports counts as
    // different files.
    if (absolutePath(a) == absolutePath(b)) return true;
    std::error_code error;
    return std::filesystem::equivalent(nativePath(a), nativePath(b), error) && !error;
}

}  // namespace

std::string sideOutputRefusal(const std::string& path, const ImageMaker& maker,
                              const std::vector<std::string>& otherOutputs) {
    switch (outputRefusal(path, &maker.files())) {
        case OutputRefusal::NulCharacter:
            return "the path holds a NUL character";
        case OutputRefusal::SourceFile:
            return "the make reads it";
        case OutputRefusal::None:
            break;
    }
    if (sameFile(path, maker.imagePath())) return "the make writes its image there";
    for (const std::string& written : maker.files().writes())
        if (sameFile(path, written)) return "the make writes " + written + " there";
    for (const std::string& other : otherOutputs)
        if (!other.empty() && sameFile(path, other)) return "the make writes " + other + " there";
    if (landsInSite(path, maker.settings().siteRoot))
        return "it lies in the site folder " + maker.settings().siteRoot + ", whose next make would store it";
    return {};
}

}  // namespace brindlecor::builder
