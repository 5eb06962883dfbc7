// `tamarquill password`: the download password prompt of the window on the console.
#include <cstdio>
#include <string>

#include "builder/command_line/command_line.h"
#include "builder/console/console_input.h"
#include "builder/download/download_password.h"
#include "common/format/image_layout.h"
#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"

namespace brindlecor::builder {

int runPasswordCommand(const std::vector<std::string>& args) {
    cli::OptionParser parser("tamarquill", "password");
    parser
        .describe(
            "Asks for the download password (without echo on a terminal; one line from stdin otherwise) and "
            "stores it, scrambled, in the settings. Every download request carries it; an empty answer "
            "clears it.")
        .closing("Exit status: 0 when the password was stored, 1 when it could not be, 2 on a usage error.");
    // parse gives a status only when the run should end here, such as on a usage error, and that
    // status becomes the exit code.
    if (const auto status = parser.parse(args)) return *status;
    SettingsStore settings = SettingsStore::forApplication(brindlecor::settings::kBuilderApplication);
    // Problems reading the settings are reported but do not stop the command; the same store is
    // still used for the write below.
    for (const SettingsProblem& problem : settings.problems())
        std::fprintf(stderr, "tamarquill password: %s\n", problem.text.c_str());
    const std::string clear = readSecretLine("Enter Download Password: ");
    // A too-long entry is only warned about, not refused; the whole string is still passed to
    // enterDownloadPassword.
    if (clear.size() > image::kPasswordSize)
        std::fprintf(stderr,
                     "tamarquill password: the password has %zu characters; only its first %zu are kept\n",
                     clear.size(), image::kPasswordSize);
    std::string error;
    // enterDownloadPassword reports failure through error rather than its result, so error is
    // checked before held is used.
    const PasswordBytes held = enterDownloadPassword(clear, settings, error);
    if (!error.empty()) {
        std::fprintf(stderr, "tamarquill password: %s\n", error.c_str());
        return 1;
    }
    // The message is chosen from the returned bytes, not from the typed entry.
    std::puts(isNoDownloadPassword(held) ? "Download password cleared" : "Download password set");
    return 0;
}

}  // namespace brindlecor::builder
