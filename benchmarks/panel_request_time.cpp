// What the objects panel costs the device: the server's window serves the demo (offscreen, or on the display
// QT_QPA_PLATFORM names) while a client on another thread sends one request after another, half of them a
// page and half a form that writes an object; the time of each request, from connect to the close of the
// answer, with the panel closed (the floor) and with each of its tabs shown, measured in rounds that take
// the phases in turn, so that the machine's drift falls on every phase alike. Prints each phase's median and
// p90 and its ratio to the floor; the goal is every tab within 10 % of the panel closed.
// Usage: panel_request_time [REQUESTS_PER_PHASE_AND_ROUND [ROUNDS]]   (default 200 and 5)
#include <QApplication>
#include <QMetaObject>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/window/objects_panel.h"
#include "server/window/server_window.h"
#include "tests/support/loopback.h"
#include "tests/support/program.h"

using namespace brindlecor::testing;
using brindlecor::server::ServerWindow;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmUp = 20;  // requests after each change of phase that are not counted

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

struct Phase {
    const char* name;
    int tab;  // -1: the panel closed
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    const int perRound = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", scratch.filePath("config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", scratch.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    TempDir dir;
    std::filesystem::copy(BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(),
                          std::filesystem::copy_options::recursive);
    const RunResult made =
        runProgram(programPath("tamarquill"),
                   {"make", "--quiet", dir.file("demo.kvd"), "--symbols", dir.file("demo.symbols.json")});
    if (made.status != 0) {
        std::fprintf(stderr, "panel_request_time: the demo does not make: %s\n", made.err.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    brindlecor::server::ServeOptions options;
    options.httpPort = 0;
    options.httpPortGiven = true;
    options.downloadPort = options.namePort = options.ramPort = options.datagramPort = 0;
    ServerWindow window(options);
    window.startup();
    window.show();
    window.openFromOutside(QString::fromStdString(dir.file("demo.kvb")));
    const int port = window.session().device().http().listening().port;
    if (port == 0) {
        std::fprintf(stderr, "panel_request_time: the window does not serve the demo\n");
        return 1;
    }

    std::vector<Phase> phases = {{"panel closed (floor)", -1, {}},
                                 {"Objects tab shown", 0, {}},
                                 {"Requests tab shown", 1, {}},
                                 {"Serial tab shown", 2, {}}};
    // On the window's thread, as a user's click would.
    const auto onWindow = [&](const std::function<void()>& step) {
        QMetaObject::invokeMethod(&window, step, Qt::BlockingQueuedConnection);
    };
    bool failed = false;
    std::thread client([&] {
        int written = 0;
        const auto request = [&] {
            const std::string target =
                written % 2 ? "/" : "/set.kvi?setpoint=" + std::to_string(18 + (written / 2) % 10);
            ++written;
            const auto start = Clock::now();
            const std::string answer = httpGet(port, target);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (answer.find("200 OK") == std::string::npos && answer.find("Saved") == std::string::npos &&
                answer.find("<html") == std::string::npos)
                failed = true;
            return ms;
        };
        for (int round = 0; round < rounds && !failed; ++round) {
            for (Phase& phase : phases) {
                onWindow([&] {
                    if (phase.tab < 0) {
                        if (window.objectsPanel()) window.objectsPanel()->close();
                        return;
                    }
                    window.showObjectsPanel();
                    window.objectsPanel()
                        ->findChild<QTabWidget*>(QStringLiteral("Tabs"))
                        ->setCurrentIndex(phase.tab);
                });
                for (int i = 0; i < kWarmUp; ++i) request();
                for (int i = 0; i < perRound; ++i) phase.ms.push_back(request());
            }
        }
        QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    if (failed) {
        std::fprintf(stderr, "panel_request_time: a request was not answered\n");
        return 1;
    }

    std::printf("%d requests a phase (%d rounds of %d), half pages and half form writes, platform %s\n",
                rounds * perRound, rounds, perRound, qgetenv("QT_QPA_PLATFORM").constData());
    const double floor = percentile(phases[0].ms, 0.5);
    for (const Phase& phase : phases) {
        const double median = percentile(phase.ms, 0.5);
        std::printf("%-22s median %.3f ms, p90 %.3f ms (%.2fx the floor)\n", phase.name, median,
                    percentile(phase.ms, 0.9), median / floor);
    }
    return 0;
}
