/*
 * Finds the running program's folder from the /proc/self/exe link, or "." when that cannot be
 * read.
 */
#include <filesystem>
#include <system_error>

#include "common/text/path_text.h"

namespace brindlecor {

std::string executableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

}  // namespace brindlecor
