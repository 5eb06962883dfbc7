#include "server/bench/symbol_names.h"

#include <filesystem>

#include "common/text/text.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/symbol_table.h"

namespace brindlecor::server {

namespace {

// Long enough for the make to write the symbol file after the image it rewrote.
constexpr int kSettleMs = 300;

}  // namespace

SymbolNames::SymbolNames(DeviceBench& bench, std::string givenImage, std::string givenFile, QObject* parent)
    : QObject(parent), bench_(bench), givenImage_(std::move(givenImage)), givenFile_(std::move(givenFile)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { report(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { folderChanged(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { folderChanged(); });
    subscription_.start(kImageEvents, [this](const BenchEvent& event) {
        if (const auto* image = std::get_if<ImageEvent>(&event)) imageChanged(*image);
    });
}

void SymbolNames::follow() {
    following_ = true;
    watchFolder();
}

std::string SymbolNames::fileFor(const std::string& imagePath) const {
    std::error_code ignored;
    // The window opens the image given by an absolute path of its own.
    const bool given = !givenFile_.empty() && (imagePath == givenImage_ ||
                                               std::filesystem::equivalent(imagePath, givenImage_, ignored));
    if (given) return givenFile_;
    return symbolFileBeside(imagePath);
}

void SymbolNames::imageChanged(const ImageEvent& event) {
    switch (event.change) {
        case ImageChange::Opened:
            image_ = event.path;
            read(true);
            watchFolder();
            break;
        case ImageChange::Reloaded:
            read(false);
            break;
        case ImageChange::Downloaded:
            // Flash holds what was downloaded: the names stay, and match only where it agrees with them.
            break;
    }
}

void SymbolNames::read(bool reportNow) {
    file_ = fileFor(image_);
    stamp_ = fileStamp(file_);
    error_.clear();
    std::vector<SymbolObject> names;
    stylesheets_.clear();
    // Without --symbols a missing file beside the image is no problem: the objects go by their hashes.
    const bool wanted = !givenFile_.empty() && file_ == givenFile_;
    if (stamp_.exists || wanted) {
        symbols::SymbolFileRead symbolFile = symbols::readSymbolFile(file_);
        if (symbolFile.ok()) {
            names = std::move(symbolFile.table.objects);
            for (const SymbolFile& file : symbolFile.table.files)
                if (file.path.ends_with(".css")) stylesheets_.insert(file.hash);
        } else {
            error_ = symbolFile.error;
        }
    }
    // Names that came from elsewhere (the panel's tests, a tool) stay until a symbol file has a say.
    if (attached_ || !names.empty() || !error_.empty()) {
        attached_ = !names.empty();
        bench_.attachNames(std::move(names));
    }
    if (reportNow) {
        settle_.stop();
        report();
    } else {
        settle_.start();
    }
}

void SymbolNames::report() {
    if (!reporter_) return;
    // What the file says reaches a terminal: its names and values are written escaped.
    if (!error_.empty() && error_ != reportedError_)
        reporter_(escapedForTerminal("symbol file not used, objects go by their hashes: " + error_));
    reportedError_ = error_;
    for (const std::string& line : bench_.nameDisagreements())
        if (reported_.insert(line).second)
            reporter_(escapedForTerminal(file_ + ": " + utf8FromWindows1252(line) + "; left unnamed"));
}

void SymbolNames::watchFolder() {
    if (!following_ || file_.empty()) return;
    std::string folderPath = std::filesystem::path(file_).parent_path().string();
    const QString folder = QString::fromStdString(folderPath.empty() ? "." : folderPath);
    const QString file = QString::fromStdString(file_);
    // The folder sees the file renamed into place; the file itself, a rewrite in place.
    if (watcher_.directories() != QStringList{folder}) {
        if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
        watcher_.addPath(folder);
    }
    if (watcher_.files() != QStringList{file}) {
        if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
        if (stamp_.exists) watcher_.addPath(file);
    }
}

void SymbolNames::folderChanged() {
    if (image_.empty() || fileStamp(fileFor(image_)) == stamp_) return;
    read(false);
    watchFolder();
}

}  // namespace brindlecor::server
