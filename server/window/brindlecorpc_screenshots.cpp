// Renders the server's window for the README: serving the demo image after a couple of visits, and its
// objects panel's three tabs, with the demo's names when its symbol file lies beside it.
// Usage: brindlecorpc_screenshots DEMO_FOLDER OUTPUT_FOLDER (DEMO_FOLDER holds demo.kvb, which
// `tamarquill make DEMO_FOLDER/demo.kvd` writes, and demo.symbols.json, which `--symbols` adds).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>

#include "server/window/objects_panel.h"
#include "server/window/server_window.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/symbol_table.h"
#include "widgets/screenshot_setup.h"

using brindlecor::server::ObjectsPanel;
using brindlecor::server::ServerWindow;

namespace {

// One request of a visitor, answered before it returns.
bool visit(uint16_t port, const char* path) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(QByteArray("GET ") + path + " HTTP/1.0\r\n\r\n");
    QElapsedTimer clock;
    clock.start();
    // The server runs on this thread: it answers while the events are served here.
    while (socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// The port the demo is served on: 8080 as a user without privileges gets it, unless it is taken here.
uint16_t httpPort() {
    QTcpServer probe;
    if (probe.listen(QHostAddress::AnyIPv4, 8080)) return 8080;
    return 0;
}

// The names of the demo's symbol file, when there is one.
void attachDemoNames(brindlecor::server::DeviceBench& bench, const QString& demoFolder) {
    const auto read = brindlecor::symbols::readSymbolFile(
        brindlecor::symbolFileBeside(brindlecor::filePath(demoFolder + "/demo.kvb")));
    if (!read.ok()) return;
    bench.attachNames(read.table.objects);
}

// Each tab of the panel: the objects with a row chosen, the requests so far, a host's exchange.
bool grabPanel(ObjectsPanel& panel, brindlecor::server::SerialLog& serial, const QString& out) {
    auto* tabs = panel.findChild<QTabWidget*>(QStringLiteral("Tabs"));
    auto* objects = panel.findChild<QTableView*>(QStringLiteral("ObjectTable"));
    objects->selectRow(2);
    // A host reads temp, writes 30 to it and reads it again.
    serial.record(brindlecor::server::SerialDirection::Received, "\xC0\x20\x80\x20\x1E\xC0\x20");
    serial.record(brindlecor::server::SerialDirection::Sent, "\x15\x1E");
    const char* names[] = {"brindlecorpc-objects.png", "brindlecorpc-requests.png",
                           "brindlecorpc-serial.png"};
    for (int i = 0; i < 3; ++i) {
        tabs->setCurrentIndex(i);
        QElapsedTimer clock;
        clock.start();
        // The serial dump is drawn a moment after its bytes come.
        while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!panel.grab().save(out + "/" + names[i])) return false;
    }
    return true;
}

}  // namespace

int renderScreenshots(const brindlecor::ScreenshotFolders& folders, const QTemporaryDir& scratch) {
    const QString image = scratch.filePath("demo/demo.kvb");
    const QString& out = folders.output;
    if (!QDir().mkpath(scratch.filePath("demo")) || !QFile::copy(folders.demo + "/demo.kvb", image) ||
        !QDir().mkpath(out)) {
        std::fputs(
            "brindlecorpc_screenshots: cannot find demo.kvb (run tamarquill make on the demo first) "
            "or create the output folder\n",
            stderr);
        return 1;
    }

    brindlecor::server::ServeOptions options;
    options.httpPort = httpPort();
    options.httpPortGiven = true;
    // The UDP services on free ports, so that a server running here is left alone.
    options.downloadPort = options.namePort = options.ramPort = options.datagramPort = 0;
    ServerWindow window(options);
    window.startup();
    window.show();
    window.openFromOutside(image);
    attachDemoNames(window.session().device().bench(), folders.demo);
    const uint16_t port = window.session().device().http().listening().port;
    // A page, a value, a form and a page that is not there, for the Requests tab.
    if (port == 0 || !visit(port, "/") || !visit(port, "/temp") ||
        !visit(port, "/set.kvi?setpoint=23&mode=3") || !visit(port, "/plan.htm")) {
        std::fputs("brindlecorpc_screenshots: the window does not serve the demo\n", stderr);
        return 1;
    }
    QApplication::processEvents();
    window.showObjectsPanel();
    bool ok = window.grab().save(out + "/brindlecorpc.png") &&
              grabPanel(*window.objectsPanel(), window.session().device().serial().log(), out);
    // Made wider by the user: the boxes take the room.
    window.resize(window.designedSize() + QSize(240, 40));
    QApplication::processEvents();
    ok = window.grab().save(out + "/brindlecorpc-resized.png") && ok;
    if (!ok) {
        std::fputs("brindlecorpc_screenshots: cannot write the pictures\n", stderr);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return brindlecor::runScreenshots(argc, argv, "brindlecorpc_screenshots", renderScreenshots);
}
