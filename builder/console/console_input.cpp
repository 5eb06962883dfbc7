/*
 * Reads one line from stdin, with echo turned off while a terminal types it, and restores the
 * saved settings afterwards.
 */
#include "builder/console/console_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace brindlecor::builder {

std::string readSecretLine(const char* prompt) {
    std::string line;
    if (isatty(STDIN_FILENO)) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        termios saved{};
        // If the settings cannot be read, the line is read with echo on, and nothing is restored.
        const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
            // ECHONL still echoes the newline, so the next output starts on its own line.
            silent.c_lflag |= ECHONL;
            // TCSANOW: a password typed ahead of the prompt must not be flushed away.
            tcsetattr(STDIN_FILENO, TCSANOW, &silent);
        }
        std::getline(std::cin, line);
        if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    } else {
        std::getline(std::cin, line);
    }
    // Drops the CR of a CR LF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace brindlecor::builder
