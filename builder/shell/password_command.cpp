// `tamarquill password`: the download password prompt of the window on the console.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "builder/download/download_password.h"
#include "builder/shell/command_line.h"
#include "common/image_layout.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"

namespace brindlecor::builder {

namespace {

// One line from stdin without its line end; on a terminal the prompt is shown and the typing not echoed.
std::string readPassword() {
    std::string line;
    if (isatty(STDIN_FILENO)) {
        // The prompt goes to stderr, which keeps stdout for the result message.
        std::fputs("Enter Download Password: ", stderr);
        std::fflush(stderr);
        termios saved{};
        // If the terminal settings cannot be read, the line is read with echo on and nothing is
        // restored afterwards.
        const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            // Echo is turned off, but ECHONL still echoes the Enter, so the next output starts on
            // a new line.
            silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
            silent.c_lflag |= ECHONL;
            // TCSANOW: a password typed ahead of the prompt must not be flushed away.
            tcsetattr(STDIN_FILENO, TCSANOW, &silent);
        }
        std::getline(std::cin, line);
        // The saved settings come back right after the line is read.
        if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    } else {
        std::getline(std::cin, line);
    }
    // A line ending in CR LF loses its CR as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int runPasswordCommand(const std::vector<std::string>& args) {
    cli::OptionParser parser("tamarquill", "password");
    parser
        .describe(
            "Asks for the download password (without echo on a terminal; one line from stdin otherwise) and "
            "stores it, scrambled, in the settings. Every download request carries it; an empty answer "
            "clears it.")
        .closing("Exit status: 0 when the password was stored, 1 when it could not be, 2 on a usage error.");
    // parse gives a status when the command must end at once, as on a usage error.
    if (const auto status = parser.parse(args)) return *status;
    SettingsStore settings = SettingsStore::forApplication(brindlecor::settings::kBuilderApplication);
    // Problems with the settings are reported, but they do not stop the command.
    for (const SettingsProblem& problem : settings.problems())
        std::fprintf(stderr, "tamarquill password: %s\n", problem.text.c_str());
    const std::string clear = readPassword();
    // This is only a warning; the whole text is still passed to enterDownloadPassword.
    if (clear.size() > image::kPasswordSize)
        std::fprintf(stderr,
                     "tamarquill password: the password has %zu characters; only its first %zu are kept\n",
                     clear.size(), image::kPasswordSize);
    std::string error;
    const PasswordBytes held = enterDownloadPassword(clear, settings, error);
    // Any error text means the password was not stored, so the exit status is 1.
    if (!error.empty()) {
        std::fprintf(stderr, "tamarquill password: %s\n", error.c_str());
        return 1;
    }
    // held tells whether the stored result is no password at all, as an empty answer gives.
    std::puts(isNoDownloadPassword(held) ? "Download password cleared" : "Download password set");
    return 0;
}

}  // namespace brindlecor::builder
