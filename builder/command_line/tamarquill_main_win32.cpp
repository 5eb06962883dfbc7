// tamarquill.exe: the arguments come from Windows as UTF-16 and go on as UTF-8, the text the programs hold
// names in; the console shows UTF-8, and what is written goes out byte for byte, so that the log keeps its
// CR LF as it stands (no second CR) and lines come out as on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/command_line/command_line.h"
#include "common/text/wide_text_win32.h"

namespace {

UINT consoleOutputPage = 0;

void restoreConsole() {
    if (consoleOutputPage) SetConsoleOutputCP(consoleOutputPage);
}

void prepareConsole() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    consoleOutputPage = GetConsoleOutputCP();
    if (consoleOutputPage && consoleOutputPage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restoreConsole);  // the console's page outlives the program otherwise
    // The progress bar erases its line with an escape sequence, which a console follows only when asked to.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

int main() {
    prepareConsole();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(brindlecor::utf8Text(wide[i]));
    LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return brindlecor::builder::tamarquillMain(count, argv.data());
}
