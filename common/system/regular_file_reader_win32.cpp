// Windows: a folder or a device name is refused before anything is opened; what the handle holds is judged
// again once it is open (a named pipe or a console is no disk file).
#include <windows.h>

#include "common/system/regular_file_reader.h"
#include "common/system/regular_file_refusal.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {

RegularFileRead readRegularFile(const std::string& path, size_t limit, std::string_view noun) {
    RegularFileRead read;
    const std::string nounText(noun);
    if (isWindowsDeviceName(path)) {
        read.error = notRegularRefusal(noun, path, "a character device");
        return read;
    }
    const std::wstring wide = wideText(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        read.error = fileNamed(noun, path) + " is a folder";
        return read;
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        read.error = "Cannot open " + nounText + " " + path + ": " + lastSystemError().message();
        return read;
    }
    switch (GetFileType(file)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            read.error = notRegularRefusal(noun, path, "a named pipe (FIFO)");
            break;
        case FILE_TYPE_CHAR:
            read.error = notRegularRefusal(noun, path, "a character device");
            break;
        default:
            read.error = notRegularRefusal(noun, path, "something else");
            break;
    }
    // One byte past the limit is enough to know the file is too long; a larger file is not read whole.
    char buffer[8192];
    while (read.ok() && read.bytes.size() <= limit) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            read.error = "Cannot read " + nounText + " " + path + ": " + lastSystemError().message();
            break;
        }
        if (got == 0) break;
        read.bytes.insert(read.bytes.end(), buffer, buffer + got);
    }
    CloseHandle(file);
    if (read.ok() && read.bytes.size() > limit) read.error = tooLargeRefusal(noun, path, limit);
    if (!read.ok()) read.bytes.clear();
    return read;
}

}  // namespace brindlecor
