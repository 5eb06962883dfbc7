// Windows: the window program is started beside the command line and waited for, since Windows has no exec;
// where it is not there (the windows are Linux-only for now), that is said with the usage.
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/system/sibling_program.h"
#include "common/text/path_text.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor {

namespace {

// An argument as the C runtime of the started program splits it again: in quotes, with the backslashes
// before a quote doubled.
std::wstring quotedArgument(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::vector<std::string> siblingProgramCandidates(const std::string& folder, const char* name) {
    return {folder + "\\" + name + ".exe"};
}

int execSiblingProgram(const char* name, char** argv, const char* usage) {
    const auto candidates = siblingProgramCandidates(executableFolder(), name);
    const std::wstring program = wideText(candidates[0]);
    if (GetFileAttributesW(program.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // The C runtime joins the arguments without quoting them, so each is quoted here.
        std::vector<std::wstring> quoted;
        for (char** arg = argv; *arg; ++arg) quoted.push_back(quotedArgument(wideText(*arg)));
        std::vector<const wchar_t*> args;
        for (const std::wstring& arg : quoted) args.push_back(arg.c_str());
        args.push_back(nullptr);
        const intptr_t status = _wspawnv(_P_WAIT, program.c_str(), args.data());
        if (status >= 0) return static_cast<int>(status);
        std::fprintf(stderr, "%s: cannot start %s\n", argv[0], candidates[0].c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "%s: the window program %s is not installed (looked for %s); on Windows the windows are not "
                 "there yet: run a command\n\n%s",
                 argv[0], name, candidates[0].c_str(), usage);
    return 2;
}

}  // namespace brindlecor
