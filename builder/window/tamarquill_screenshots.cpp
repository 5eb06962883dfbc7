// Renders the builder's window for the README: after a make of the demo, once clean and once with an error
// in a copy of its definitions; during a download (to a port where nothing answers yet) and after one (to
// the emulator, started from beside this program on that port). Usage: tamarquill_screenshots DEMO_FOLDER
// OUTPUT_FOLDER
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <cstdlib>

#include "builder/window/builder_window.h"
#include "common/settings/settings_keys.h"
#include "common/settings/settings_store.h"
#include "widgets/screenshot_setup.h"

using brindlecor::builder::BuilderWindow;

namespace {

bool copyFolder(const QString& from, const QString& to) {
    QDir source(from);
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// A port nothing uses now, for UDP or TCP.
int freePort(bool udp) {
    if (udp) {
        QUdpSocket socket;
        return socket.bind(QHostAddress::LocalHost, 0) ? socket.localPort() : 0;
    }
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// Lets the window run for a while, as a user watching it would.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool render(BuilderWindow& window, const QString& path) {
    QApplication::processEvents();
    return window.grab().save(path);
}

}  // namespace

int renderScreenshots(const brindlecor::ScreenshotFolders& folders, const QTemporaryDir& scratch) {
    const QString demo = scratch.filePath("demo");
    const QString& out = folders.output;
    if (!copyFolder(folders.demo, demo) || !QDir().mkpath(out)) {
        std::fputs("tamarquill_screenshots: cannot copy the demo or create the output folder\n", stderr);
        return 1;
    }

    // The download goes to 127.0.0.1 (the start-up address) on a port of its own.
    const int downloadPort = freePort(true);
    brindlecor::SettingsStore::forApplication(brindlecor::settings::kBuilderApplication)
        .saveSetting(brindlecor::settings::kDownloadPort.name, std::to_string(downloadPort));

    BuilderWindow window(BuilderWindow::Options{0});
    window.startup();
    window.show();
    window.openFromOutside(demo + "/demo.kvd");
    window.action("mnuMakeDefinitions")->trigger();
    bool ok = render(window, out + "/tamarquill.png");

    QFile definitions(demo + "/demo.kvd");
    if (!definitions.open(QIODevice::ReadWrite)) return 1;
    const QByteArray clean = definitions.readAll();
    definitions.write("\r\nheater2 dbyte 1\r\n");
    definitions.close();
    window.action("mnuSilentErrors")->trigger();
    window.action("mnuMakeDefinitions")->trigger();
    ok = render(window, out + "/tamarquill-error.png") && ok;

    if (!definitions.open(QIODevice::WriteOnly | QIODevice::Truncate) || definitions.write(clean) < 0)
        return 1;
    definitions.close();
    window.action("mnuMakeDefinitions")->trigger();
    window.action("mnuDownloadBrindlecor")->trigger();
    pause(600);
    ok = render(window, out + "/tamarquill-downloading.png") && ok;
    window.session().stopDownload();

    QProcess device;
    device.setProgram(QCoreApplication::applicationDirPath() + "/brindlecorpc");
    device.setArguments({"serve", demo + "/demo.kvb", "--http-port", QString::number(freePort(false)),
                         "--download-port", QString::number(downloadPort), "--name-port",
                         QString::number(freePort(true)), "--ram-port", QString::number(freePort(true)),
                         "--datagram-port", QString::number(freePort(true))});
    device.start();
    if (!device.waitForReadyRead(5000)) {
        std::fputs("tamarquill_screenshots: the emulator did not start\n", stderr);
        return 1;
    }
    window.action("mnuDownloadBrindlecor")->trigger();
    QElapsedTimer waited;
    waited.start();
    while (window.session().downloading() && waited.elapsed() < 20000) pause(50);
    ok = render(window, out + "/tamarquill-download.png") && ok;
    // Made larger by the user: the log takes the room.
    window.resize(window.designedSize() + QSize(260, 120));
    ok = render(window, out + "/tamarquill-resized.png") && ok;
    device.terminate();
    device.waitForFinished(5000);
    if (!ok) std::fputs("tamarquill_screenshots: cannot write the pictures\n", stderr);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    return brindlecor::runScreenshots(argc, argv, "tamarquill_screenshots", renderScreenshots);
}
