// Windows: on a console the line is read as UTF-16 with echo turned off and handed on as UTF-8; piped in, it
// is the bytes as they come.
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "builder/console/console_input.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {

std::string readSecretLine(const char* prompt) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    std::string line;
    if (GetConsoleMode(input, &saved)) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT);
        std::wstring wide;
        wchar_t buffer[256];
        DWORD got = 0;
        while (ReadConsoleW(input, buffer, 256, &got, nullptr) && got > 0) {
            wide.append(buffer, got);
            if (wide.back() == L'\n') break;
        }
        SetConsoleMode(input, saved);
        std::fputc('\n', stderr);  // the Enter that was not echoed
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
        return utf8Text(wide);
    }
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace brindlecor::builder
