/*
 * Runs the server's window program. It parses the command line against the stored settings and
 * prints any settings problems to stderr. It refuses to start without a display, then runs the Qt
 * event loop around a ServerWindow, opening an image named on the command line once the window is
 * shown.
 */
#include "server/window/window_main.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"
#include "server/command_line/command_line.h"
#include "server/window/server_window.h"
#include "widgets/system_text.h"
#include "widgets/window_environment.h"

namespace brindlecor::server {

int brindlecorpcWindowMain(int argc, char** argv) {
    ServeOptions options;
    const SettingsStore settings = SettingsStore::forApplication(brindlecor::settings::kServerApplication);
    // A status from the parser means the program stops here with that exit code; otherwise options
    // is filled in.
    if (const auto status =
            brindlecorpcCommandLine(settings, options).parse(std::vector<std::string>(argv + 1, argv + argc)))
        return *status;
    // Settings problems are reported but do not stop the program.
    for (const SettingsProblem& problem : settings.problems())
        std::fprintf(stderr, "brindlecorpc: %s\n", problem.text.c_str());
    // The environment is read through a lambda over getenv.
    if (!displayAvailable([](const char* name) -> const char* { return std::getenv(name); })) {
        std::fprintf(stderr, "brindlecorpc: %s\n", noDisplayMessage("brindlecorpc serve IMAGE.kvb").c_str());
        return 1;
    }
    // A client that goes away mid-response must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BrindlecorPC"));
    const std::string image = options.imagePath;
    ServerWindow window(options);
    window.startup();
    window.show();
    // The image opens only after startup and show, so it is loaded into a visible window.
    if (!image.empty()) window.openFromOutside(fromFilePath(image));
    return app.exec();
}

}  // namespace brindlecor::server
