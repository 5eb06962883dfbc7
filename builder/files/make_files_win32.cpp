// Windows: paths are made absolute by the system (GetFullPathNameW) and written with "/", and a file is
// known by its volume and file index.
#include <windows.h>

#include <algorithm>

#include "builder/files/make_files.h"
#include "builder/files/windows_file_id_win32.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {

std::optional<std::pair<uint64_t, uint64_t>> windowsFileId(const std::string& path) {
    const HANDLE file =
        CreateFileW(wideText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known) return std::nullopt;
    return std::pair<uint64_t, uint64_t>{info.dwVolumeSerialNumber,
                                         (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::string absolutePath(std::string_view path) {
    const std::wstring wide = wideText(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            full = wide;
            break;
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    std::string text = utf8Text(full);
    std::replace(text.begin(), text.end(), '\\', '/');
    // "C:/" stays whole: "C:" alone is the drive's current folder.
    while (text.size() > 1 && text.back() == '/' && !(text.size() == 3 && text[1] == ':')) text.pop_back();
    return text;
}

size_t MakeFiles::record(const std::string& path, Kind kind, bool found) {
    const auto [it, added] = index_.try_emplace(path, reads_.size());
    if (added) {
        reads_.push_back({path, kind, found});
    } else if (found) {
        reads_[it->second].found = true;
    }
    return it->second;
}

void MakeFiles::wroteFile(const std::string& path) {
    if (std::find(writes_.begin(), writes_.end(), path) == writes_.end()) writes_.push_back(path);
}

namespace {

std::string_view lastName(std::string_view path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    const std::wstring wa = wideText(a), wb = wideText(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// By the file: a link, a hard link or any spelling reaches the same volume and file index. By the path as
// well, without regard to case as Windows names go: a source saved anew while the make ran is another file
// at the same place.
bool MakeFiles::hasRead(const std::string& path) const {
    const auto target = windowsFileId(path);
    if (!target) return false;
    gathered_.resize(reads_.size(), false);
    for (size_t i = 0; i < reads_.size(); ++i) {
        const Read& read = reads_[i];
        if (gathered_[i] || !read.found || read.kind != Kind::File) continue;
        gathered_[i] = true;
        if (const auto id = windowsFileId(read.path)) readFiles_.insert(*id);
    }
    if (readFiles_.count(*target)) return true;
    const std::string_view name = lastName(path);
    const std::string absolute = absolutePath(path);
    for (const Read& read : reads_)
        if (read.found && read.kind == Kind::File && sameName(lastName(read.path), name) &&
            sameName(absolutePath(read.path), absolute))
            return true;
    return false;
}

void MakeFiles::clear() {
    reads_.clear();
    index_.clear();
    writes_.clear();
    gathered_.clear();
    readFiles_.clear();
}

}  // namespace brindlecor::builder
