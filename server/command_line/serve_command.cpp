#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>

#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"
#include "server/command_line/command_line.h"
#include "server/control/control_server.h"
#include "server/ports/emulated_device.h"
#include "server/runtime/image_watcher.h"
#include "server/runtime/serve_options.h"

namespace brindlecor::server {

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up and quits.
    [[maybe_unused]] const ssize_t ignored = write(signalPipe[1], &byte, 1);
}

bool installStopSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// The control interface, asked for by --control-port or --live-reload, once the device is serving: a port it
// cannot have leaves the device serving without it.
std::unique_ptr<ControlServer> startControl(EmulatedDevice& server, const ServeOptions& options,
                                            uint16_t httpPort) {
    if (!options.controlPort && !options.liveReload) return nullptr;
    auto control = std::make_unique<ControlServer>(server.bench(), options.controlToken);
    if (auto error = control->listen(options.controlBind, options.controlPort.value_or(0))) {
        std::fprintf(stderr, "brindlecorpc serve: %s; serving without it\n", error->c_str());
        control.reset();
    } else {
        std::fprintf(stderr, "brindlecorpc serve: control interface on %s/api/\n",
                     control->address().c_str());
        if (options.liveReload)
            server.http().setPageScript(liveReloadScript(options.controlBind, control->port()));
    }
    if (options.liveReload && !options.pageHeadersOnPort(httpPort))
        std::fputs(
            "brindlecorpc serve: --live-reload: pages on port 80 go out bare, as the device sends them, and "
            "get no script; give --page-headers on\n",
            stderr);
    return control;
}

}  // namespace

int runServeCommand(int argc, char** argv, const std::vector<std::string>& args) {
    ServeOptions options;
    const SettingsStore settings = SettingsStore::forApplication(brindlecor::settings::kServerApplication);
    if (const auto status = serveCommandLine(settings, options).parse(args)) return *status;
    for (const SettingsProblem& problem : settings.problems())
        std::fprintf(stderr, "brindlecorpc serve: %s\n", problem.text.c_str());
    if (const auto unsure = unsureProtection(settings, options)) {
        std::fprintf(stderr,
                     "brindlecorpc serve: %s; not serving with password protection off (mend the file, or "
                     "give --require-passwords)\n",
                     unsure->c_str());
        return 1;
    }
    // A client that goes away mid-response must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    // Qt's own poll loop: the default one wakes itself through an event descriptor every time a notifier is
    // switched on or off, which costs two system calls each time.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    EmulatedDevice server(options);
    // No window lists the requests; an event stream that asks for them hears of each one as it ends.
    server.http().requests().keepRecords(false);
    server.serial().setPortOverride(options.serialPath);
    server.serial().setReporter(
        [](const std::string& text) { std::fprintf(stderr, "brindlecorpc serve: %s\n", text.c_str()); });
    server.names().setReporter(
        [](const std::string& text) { std::fprintf(stderr, "brindlecorpc serve: %s\n", text.c_str()); });
    server.http().setIgnoredReporter(
        [](const std::string& text) { std::fprintf(stderr, "brindlecorpc serve: %s\n", text.c_str()); });
    if (options.reloadOnChange) server.names().follow();
    // Watching starts before the image is read, so that no change between the two is missed.
    ImageWatcher imageWatcher(
        server.runtime(),
        [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        },
        [](const std::string& text) { std::fprintf(stderr, "brindlecorpc serve: %s\n", text.c_str()); });
    if (options.reloadOnChange) {
        if (auto error = imageWatcher.start(options.imagePath)) {
            std::fprintf(stderr, "brindlecorpc serve: %s\n", error->c_str());
            return 1;
        }
    }
    const EmulatedDevice::Opened opened = server.open(options.imagePath);
    switch (opened.outcome) {
        case EmulatedDevice::Opened::Outcome::ImageRefused:
            std::fprintf(stderr, "brindlecorpc serve: %s\n", opened.imageError.c_str());
            return 1;
        case EmulatedDevice::Opened::Outcome::CannotListen:
            std::fputs("Winsock Error - Cannot Listen\n", stderr);
            return 1;
        case EmulatedDevice::Opened::Outcome::Serving:
            break;
    }
    if (opened.listen.movedFromPrivileged)
        std::fprintf(stderr, "brindlecorpc serve: port 80 needs privileges; listening on port %u instead\n",
                     static_cast<unsigned>(opened.listen.port));
    if (!opened.udpError.empty()) std::fprintf(stderr, "brindlecorpc serve: %s\n", opened.udpError.c_str());
    if (!installStopSignals()) {
        std::perror("brindlecorpc serve: signals");
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    const std::unique_ptr<ControlServer> control = startControl(server, options, opened.listen.port);

    std::printf("%s\n", server.http().address().toLatin1().constData());
    std::fflush(stdout);
    app.exec();
    server.close();
    return 0;
}

}  // namespace brindlecor::server
