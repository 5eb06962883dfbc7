/*
 * Starts the builder's window. It parses the command line, checks for a display, and reports
 * settings problems and an unusable download port on stderr before it creates the Qt application
 * and the window. A second running copy is turned away by an instance lock, with a message both on
 * stderr and in a box, while a lock that fails for any other reason only brings a warning. The
 * window is then started, shown and given the file named on the command line, and the event loop
 * runs until the window closes.
 */
#include "builder/window/window_main.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/command_line/command_line.h"
#include "builder/download/download_target.h"
#include "builder/session/builder_session.h"
#include "builder/system/instance_lock.h"
#include "builder/window/builder_window.h"
#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"
#include "widgets/message_box.h"
#include "widgets/system_text.h"
#include "widgets/window_environment.h"

namespace brindlecor::builder {

int tamarquillWindowMain(int argc, char** argv) {
    WindowOptions options;
    // A status from the parser ends the run with that status; none means the arguments were taken
    // and the window is to start.
    if (const auto status =
            tamarquillCommandLine(options).parse(std::vector<std::string>(argv + 1, argv + argc)))
        return *status;
    // The display is checked before QApplication is created, so a missing display ends with this
    // message rather than inside Qt.
    if (!displayAvailable([](const char* name) -> const char* { return std::getenv(name); })) {
        std::fprintf(stderr, "tamarquill: %s\n", noDisplayMessage("tamarquill make").c_str());
        return 1;
    }
    {
        // The store is opened here only to report on it; its problems do not stop the start-up.
        const SettingsStore settings =
            SettingsStore::forApplication(brindlecor::settings::kBuilderApplication);
        for (const SettingsProblem& problem : settings.problems())
            std::fprintf(stderr, "tamarquill: %s\n", problem.text.c_str());
        // A bad port is reported together with the port that downloads will go to instead.
        if (const DownloadTarget target = loadDownloadTarget(settings); !target.portProblem.empty())
            std::fprintf(stderr, "tamarquill: %s; downloads go to port %d\n", target.portProblem.c_str(),
                         target.port);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamarquill"));
    // The desktop entry and the installed icon, so that the desktop shows the window as that program.
    QGuiApplication::setDesktopFileName(QStringLiteral("tamarquill"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tamarquill")));
    BuilderWindow window(BuilderWindow::Options{options.localPort});

    InstanceLock lock;
    if (!lock.acquire(instanceLockPath("tamarquill"))) {
        // An empty error means another copy holds the lock; a non-empty one means the lock could
        // not be taken at all.
        if (lock.error().empty()) {
            // The terminal gets the text with CRLF line ends turned into LF, while the box is
            // given the text unchanged.
            const QString text = fromSystemText(kAnotherCopyText).replace(QStringLiteral("\r\n"), "\n");
            std::fprintf(stderr, "tamarquill: %s\n", text.toLocal8Bit().constData());
            std::fflush(stderr);
            showMessageBox(nullptr, "Tamarquill", kAnotherCopyText, BoxIcon::None);
            return 1;
        }
        // A runtime folder we cannot write is no reason to refuse the window.
        std::fprintf(stderr, "tamarquill: warning: %s\n", lock.error().c_str());
    }

    window.startup();
    window.show();
    // A file is opened only when one was named, and only after the window is started and shown.
    if (!options.file.empty()) window.openFromOutside(fromFilePath(options.file));
    return app.exec();
}

}  // namespace brindlecor::builder
