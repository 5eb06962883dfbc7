// What the two programs that render the windows for the README share: the folders from the command line,
// settings and runtime folders of their own (so that the user's settings are neither read nor changed), the
// offscreen platform unless another one is named, and the QApplication.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <optional>

#include "widgets/system_text.h"

namespace brindlecor {

struct ScreenshotFolders {
    QString demo;    // DEMO_FOLDER
    QString output;  // OUTPUT_FOLDER
};

// The folders of "PROGRAM DEMO_FOLDER OUTPUT_FOLDER"; nothing, after the usage on stderr, for other
// arguments.
inline std::optional<ScreenshotFolders> prepareScreenshots(int argc, char** argv, const char* program,
                                                           const QTemporaryDir& scratch) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s DEMO_FOLDER OUTPUT_FOLDER\n", program);
        return std::nullopt;
    }
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(filePath(scratch.filePath("config"))));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(filePath(scratch.path())));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return ScreenshotFolders{fromFilePath(argv[1]), fromFilePath(argv[2])};
}

// Runs "PROGRAM DEMO_FOLDER OUTPUT_FOLDER": prepares as above, makes the QApplication and then renders;
// returns render's exit status, or 2 on a usage error.
inline int runScreenshots(
    int argc, char** argv, const char* program,
    const std::function<int(const ScreenshotFolders& folders, const QTemporaryDir& scratch)>& render) {
    QTemporaryDir scratch;
    const auto folders = prepareScreenshots(argc, argv, program, scratch);
    if (!folders) return 2;
    QApplication app(argc, argv);
    return render(*folders, scratch);
}

}  // namespace brindlecor
