/*
 * Builds the path of an image's symbol file from the image's path, comparing the extension in
 * lower case and looking for it only in the part after the last slash.
 */
#include "symbol_file/symbol_table.h"

#include "common/text/text.h"

namespace brindlecor {

std::string symbolFileBeside(std::string_view imagePath) {
    constexpr std::string_view kImageExtension = ".kvb";
    const size_t nameStart = imagePath.rfind('/') == std::string_view::npos ? 0 : imagePath.rfind('/') + 1;
    const std::string_view name = imagePath.substr(nameStart);
    std::string_view stem = imagePath;
    // A name that is only ".kvb" keeps it, because the name must be longer than the extension.
    if (name.size() > kImageExtension.size() &&
        lowerCase(name.substr(name.size() - kImageExtension.size())) == kImageExtension)
        stem.remove_suffix(kImageExtension.size());
    return std::string(stem) + std::string(kSymbolFileSuffix);
}

}  // namespace brindlecor
