/*
 * Builds short display forms of paths and folder parts by scanning back from the end for "/" or
 * "\", and keeps fixed-length most-recent-first lists by shifting entries down in place.
 */
#include "common/text/path_text.h"

namespace brindlecor {

namespace {
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}
}  // namespace

std::string pathDisplayName(std::string_view path) {
    int seen = 0;
    for (size_t i = path.size(); i-- > 0;) {
        // The second separator met from the end starts the kept part, so "/a/b/c.txt" gives
        // "../b/c.txt".
        if (isSeparator(path[i]) && ++seen == 2) return ".." + std::string(path.substr(i));
    }
    return {};
}

std::string pathDirectory(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (isSeparator(path[i])) return std::string(path.substr(0, i));
        if (path[i] == ':') return std::string(path.substr(0, i + 1));
    }
    return executableFolder();
}

bool addRecentEntry(std::vector<std::string>& list, const std::string& path) {
    if (list.empty() || list.front() == path) return false;
    size_t k = list.size() - 1;  // without a match the last entry is dropped
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i] == path) {
            k = i;
            break;
        }
    }
    // With a list {a,b,c,d} and path c, k is 2 and the result is {c,a,b,d}; with an unlisted e, k
    // is 3 and it is {e,a,b,c}.
    for (size_t j = k; j > 0; --j) list[j] = list[j - 1];
    list[0] = path;
    return true;
}

}  // namespace brindlecor
