/*
 * Converts between the programs' UTF-8 names and the UTF-16 that Windows takes, turns the thread's
 * last error into an error_code, and tells device names from file names. Each conversion asks the
 * system for the needed length first and then fills a buffer of exactly that size. An empty result
 * stands for both empty input and a failed conversion.
 */
#include "common/text/wide_text_win32.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace brindlecor {

namespace {

std::wstring convertedFrom(UINT codePage, DWORD flags, std::string_view text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string_view lastName(std::string_view path) {
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::wstring wideText(std::string_view text) {
    if (text.empty()) return {};
    std::wstring wide = convertedFrom(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    // With MB_ERR_INVALID_CHARS, any invalid UTF-8 sequence fails the first conversion and yields
    // an empty string, so that text is read again as code page 1252.
    return wide.empty() ? convertedFrom(1252, 0, text) : wide;
}

std::string utf8Text(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::error_code lastSystemError() {
    const int code = static_cast<int>(GetLastError());
    // The errors that POSIX names too are told in its words, as on Linux; the rest in the system's.
    const std::error_condition known = std::system_category().default_error_condition(code);
    if (known.category() == std::generic_category()) return {known.value(), std::generic_category()};
    return {code, std::system_category()};
}

bool isWindowsDeviceName(std::string_view path) {
    if (path.starts_with("\\\\.\\") || path.starts_with("//./") || path.starts_with("\\\\?\\GLOBALROOT"))
        return true;
    // Only the last component counts, taken after the last "/", "\" or ":", so "C:\dir\nul .txt"
    // becomes "NUL .TXT" and then, cut at the dot and trimmed, "NUL".
    std::string name = upper(lastName(path));
    // The device is named by what stands before the first dot, trailing spaces left out.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find_if(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return name == d; }) !=
        std::end(kDevices))
        return true;
    // COM and LPT take exactly one digit: "COM1" and "lpt9.log" match, while "COM10" has five
    // characters and does not.
    return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && name[3] >= '0' &&
           name[3] <= '9';
}

}  // namespace brindlecor
