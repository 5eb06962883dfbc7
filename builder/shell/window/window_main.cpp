/*
 * Starts the builder's window program. It parses its few arguments and refuses to start without a
 * display. It then sets up the Qt application and the window and takes a single-instance lock
 * before showing the window and opening any file given. Exit status 2 means a usage error and 1
 * means no display or another copy running; otherwise the result is what the Qt event loop
 * returns.
 */
#include "builder/shell/window/window_main.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builder/download/download_target.h"
#include "builder/shell/builder_session.h"
#include "builder/shell/instance_lock.h"
#include "builder/shell/window/builder_window.h"
#include "ui/window_environment.h"

namespace brindlecor::builder {

namespace {

constexpr const char* kUsage =
    "Usage: tamarquill-window [--local-port N] [FILE]\n"
    "Opens the builder's window, with FILE (a definitions file or an image) opened when given.\n"
    "  --local-port N   the local UDP port downloads are sent from (default 26000)\n";

struct WindowArgs {
    int localPort = 26000;
    std::string file;
};

// Nothing on success; the usage error otherwise.
std::optional<std::string> parseArgs(int argc, char** argv, WindowArgs& out) {
    // Arguments are read left to right; the first non-option is the file, and a second one is an
    // error.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Accepts both --local-port N and --local-port=N; 13 is the length of "--local-port=", so
        // "--local-port=26001" gives "26001".
        if (arg == "--local-port" || arg.rfind("--local-port=", 0) == 0) {
            std::string value;
            if (arg == "--local-port") {
                if (++i >= argc) return "--local-port needs a port number";
                value = argv[i];
            } else {
                value = std::string(arg.substr(13));
            }
            // parsePort gives 0 for anything that is not a port 1-65535, which is what the check
            // below relies on.
            out.localPort = parsePort(value);
            if (!out.localPort) return "--local-port needs a port number 1-65535, not '" + value + "'";
        } else if (arg == "--help" || arg == "-h") {
            // Help is printed and the process ends with status 0 at once, whatever else is on the
            // line.
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg.rfind("--", 0) == 0 && arg != "--") {
            return "unknown option '" + std::string(arg) + "'";
        } else if (out.file.empty()) {
            out.file = arg == "--" && i + 1 < argc ? argv[++i] : std::string(arg);
        } else {
            return "only one file may be given";
        }
    }
    // Checked after the loop: the file must exist and be a regular file, so a folder is refused.
    if (!out.file.empty() && !QFileInfo(QString::fromLocal8Bit(out.file.c_str())).isFile())
        return "no such file: " + out.file;
    return std::nullopt;
}

}  // namespace

int tamarquillWindowMain(int argc, char** argv) {
    WindowArgs args;
    if (auto error = parseArgs(argc, argv, args)) {
        std::fprintf(stderr, "tamarquill: %s\n%s", error->c_str(), kUsage);
        return 2;
    }
    // Checked before QApplication is made, so that without a display the program prints its own
    // message and exits with 1.
    if (!displayAvailable([](const char* name) -> const char* { return std::getenv(name); })) {
        std::fprintf(stderr, "tamarquill: %s\n", noDisplayMessage("tamarquill make").c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamarquill"));
    // The desktop entry and the installed icon, so that the desktop shows the window as that program.
    QGuiApplication::setDesktopFileName(QStringLiteral("tamarquill"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tamarquill")));
    BuilderWindow window(BuilderWindow::Options{args.localPort});

    InstanceLock lock;
    // An empty error means the lock is held elsewhere, so another copy is running; a non-empty
    // error means the lock could not be taken at all.
    if (!lock.acquire(instanceLockPath("tamarquill"))) {
        if (lock.error().empty()) {
            // The text's CR LF line ends become LF for both stderr and the message box.
            const QString text = fromSystemText(kAnotherCopyText).replace(QStringLiteral("\r\n"), "\n");
            std::fprintf(stderr, "tamarquill: %s\n", text.toLocal8Bit().constData());
            std::fflush(stderr);
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tamarquill"), text, QMessageBox::Ok);
            box.exec();
            return 1;
        }
        // A runtime folder we cannot write is no reason to refuse the window.
        std::fprintf(stderr, "tamarquill: warning: %s\n", lock.error().c_str());
    }

    // startup runs before the window is shown, and the file opens only once the window is visible.
    window.startup();
    window.show();
    if (!args.file.empty()) window.openFromOutside(QString::fromLocal8Bit(args.file.c_str()));
    return app.exec();
}

}  // namespace brindlecor::builder
