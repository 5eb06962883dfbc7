// Renders the builder's window for the README: after a make of the demo, once clean and once with an error
// in a copy of its definitions. Usage: tamarquill_screenshots DEMO_FOLDER OUTPUT_FOLDER
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "apps/screenshot_setup.h"
#include "builder/shell/window/builder_window.h"

using brindlecor::builder::BuilderWindow;

namespace {

// Copies a folder tree recursively, creating each target folder with mkpath, and returns false at
// the first entry that cannot be copied, leaving the partial copy in place; QFile::copy does not
// overwrite, so the target should not already hold the same files.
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

bool render(BuilderWindow& window, const QString& path) {
    // Pending events are processed first so the window can repaint after the make before grab()
    // takes the picture.
    QApplication::processEvents();
    return window.grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    // The scratch folder holds the demo copy the window opens; QTemporaryDir deletes it when
    // destroyed, so it is declared before the window and outlives it.
    QTemporaryDir scratch;
    const auto folders = brindlecor::prepareScreenshots(argc, argv, "tamarquill_screenshots", scratch);
    // Exit status 2 when the arguments cannot be prepared, 1 for copy or write failures below.
    if (!folders) return 2;
    QApplication app(argc, argv);
    const QString demo = scratch.filePath("demo");
    const QString& out = folders->output;
    if (!copyFolder(folders->demo, demo) || !QDir().mkpath(out)) {
        std::fputs("tamarquill_screenshots: cannot copy the demo or create the output folder\n", stderr);
        return 1;
    }

    BuilderWindow window(BuilderWindow::Options{0});
    window.startup();
    window.show();
    window.openFromOutside(demo + "/demo.kvd");
    window.action("mnuMakeDefinitions")->trigger();
    bool ok = render(window, out + "/tamarquill.png");

    // Only the scratch copy is changed, so the demo folder given on the command line stays as it
    // was.
    QFile definitions(demo + "/demo.kvd");
    if (!definitions.open(QIODevice::Append)) return 1;
    definitions.write("\r\nheater2 dbyte 1\r\n");
    definitions.close();
    window.action("mnuSilentErrors")->trigger();
    window.action("mnuMakeDefinitions")->trigger();
    // render runs before the && so the error picture is still written when the first picture
    // failed.
    ok = render(window, out + "/tamarquill-error.png") && ok;
    if (!ok) std::fputs("tamarquill_screenshots: cannot write the pictures\n", stderr);
    return ok ? 0 : 1;
}
