// Names from a symbol file for the objects of the image the device serves: the file given by --symbols for
// the image given with it, else the one beside the image (symbolFileBeside), read again whenever an image
// is opened or reloaded and, while following, whenever the file itself is written again (the make writes
// it just after the image). A file that cannot be read names nothing and is reported; each entry that
// disagrees with the image is reported once and stays unnamed. The device serves on either way.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <string>

#include "server/bench/bench_subscription.h"
#include "server/bench/device_bench.h"
#include "server/bench/file_stamp.h"

namespace brindlecor::server {

class SymbolNames : public QObject {
    Q_OBJECT

  public:
    using Printer = std::function<void(const std::string&)>;
    // givenImage and givenFile: the image named on the command line and its --symbols ("" for none).
    SymbolNames(DeviceBench& bench, std::string givenImage, std::string givenFile, QObject* parent = nullptr);

    // Where problems go, as UTF-8 with what the file says escaped for a terminal (by default nowhere; the
    // emulated device sends them to stderr).
    void setReporter(Printer reporter) { reporter_ = std::move(reporter); }
    // Reads the file again whenever it is written, not only when the image is.
    void follow();

    // The symbol file for an image at this path: the given one for the given image, else the one beside.
    std::string fileFor(const std::string& imagePath) const;
    // The file the names were last read from, "" when none was.
    const std::string& file() const { return file_; }
    // True when the last file read names a style sheet (a .css file) by this hash.
    bool namesStylesheet(uint32_t hash) const { return stylesheets_.count(hash) != 0; }

  private:
    void imageChanged(const ImageEvent& event);
    // Reads the file for the image now and attaches its names; reports at once or after the writes settle.
    void read(bool reportNow);
    void report();
    // The folder or the file changed: the file is read again when it is not as it was read.
    void folderChanged();
    void watchFolder();

    DeviceBench& bench_;
    std::string givenImage_;
    std::string givenFile_;
    std::string image_;
    std::string file_;
    FileStamp stamp_;
    Printer reporter_;
    BenchSubscription subscription_{bench_};
    bool following_ = false;
    bool attached_ = false;  // the names on the bench are a symbol file's
    QFileSystemWatcher watcher_;
    QTimer settle_;  // a rewritten image and its symbol file are reported on once both are written
    std::string error_;
    std::string reportedError_;
    std::set<std::string> reported_;
    std::set<uint32_t> stylesheets_;
};

}  // namespace brindlecor::server
