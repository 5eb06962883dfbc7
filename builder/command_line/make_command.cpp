// `tamarquill make`: one make on the console, or a watch that makes again whenever a file the make read
// changes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "builder/command_line/command_line.h"
#include "builder/command_line/make_options.h"
#include "builder/command_line/symbol_output.h"
#include "builder/console/console_view.h"
#include "builder/files/make_outputs.h"
#include "builder/http_files/gzip_cache.h"
#include "builder/image/dependency_file.h"
#include "builder/image/image_maker.h"
#include "builder/image/side_output.h"
#include "builder/system/input_watch.h"
#include "common/settings/settings_file.h"

namespace brindlecor::builder {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGzipFolder = "/tamarquill/gzip";

// An editor's save is a burst of events (a backup, a temporary file, a rename, the close); the make waits
// until the folders have been quiet this long, so that one save gives one make.
constexpr auto kQuietTime = std::chrono::milliseconds(20);

struct MakeRun {
    bool failed = false;
    bool imageWritten = false;
    int errors = 0;
    double milliseconds = 0;
    MakeFiles files;
};

// The files the command writes beside the image and the $export file, which the make's record of writes
// does not hold.
std::vector<std::string> alsoWritten(const MakeOptions& options) {
    std::vector<std::string> written;
    for (const std::string* path : {&options.depfile, &options.symbols})
        if (!path->empty()) written.push_back(*path);
    return written;
}

// Where separate makes keep the gzip of the bodies they stored: $XDG_CACHE_HOME/tamarquill/gzip, or
// ~/.cache/tamarquill/gzip (%LOCALAPPDATA%/tamarquill/gzip on Windows); "" (memory only) when neither is
// known.
std::string gzipCacheFolder() {
    const std::string folder = cacheFolder();
    return folder.empty() ? folder : folder + std::string(kGzipFolder);
}

// One make as a separate `tamarquill make` would run it: every make of a watch starts from the startup
// settings, so that it gives the same image. The gzip of what it stores comes from the cache when an
// earlier make made it.
MakeRun makeOnce(const MakeOptions& options, GzipCache& gzip) {
    ConsoleView view(options.quiet ? nullptr : stdout, stderr);
    SystemWallClock clock;
    ImageMaker maker(view, clock);
    maker.log().setSilentErrors(true);
    maker.setImageOverride(options.output);
    maker.setCompressor(gzip);
    if (options.http.on) maker.setHttpFiles(options.http);
    const auto start = Clock::now();
    maker.make(options.definitions);
    MakeRun run;
    run.failed = maker.log().hasErrors();
    auto failedWith = [&run](const std::optional<std::string>& error) {
        if (!error) return;
        std::fprintf(stderr, "tamarquill make: %s\n", error->c_str());
        run.failed = true;
        ++run.errors;
    };
    if (!options.depfile.empty() && maker.imageWritten()) {
        if (const std::string why = sideOutputRefusal(options.depfile, maker, {options.symbols});
            !why.empty())
            failedWith("cannot write the dependency file " + shownPath(options.depfile) + ": " + why);
        else
            failedWith(writeDependencyFile(options.depfile, maker.imagePath(), maker.files()));
    }
    if (!options.symbols.empty() && maker.imageWritten())
        failedWith(writeSymbolFile(options.symbols, maker, {options.depfile}));
    if (options.budget && maker.imageWritten())
        if (const std::string over = overBudget(maker.lastImage().size(), *options.budget); !over.empty())
            failedWith(over + ": " + image::sizeFigures(maker.sizeOfLastImage()));
    gzip.endMake();
    run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.errors += view.errorCount();
    run.imageWritten = maker.imageWritten();
    run.files = maker.files();
    std::fflush(stdout);
    return run;
}

std::string plural(long long n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

void printSummary(const MakeRun& run, const WatchPlan& plan) {
    char stamp[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    long long files = 0;
    for (const MakeFiles::Read& read : run.files.reads())
        if (read.found && read.kind == MakeFiles::Kind::File) ++files;
    const std::string outcome = std::string(run.imageWritten ? "image written" : "no image written") + ", " +
                                (run.errors == 0 ? std::string("no errors") : plural(run.errors, "error"));
    std::printf("== %s make took %.1f ms: %s; watching %s in %s\r\n", stamp, run.milliseconds,
                outcome.c_str(), plural(files, "file").c_str(),
                plural(static_cast<long long>(plan.folders.size()), "folder").c_str());
    std::fflush(stdout);
}

void followPlan(FolderWatcher& watcher, const WatchPlan& plan) {
    for (const std::string& problem : watcher.follow(plan))
        std::fprintf(stderr, "tamarquill make: cannot watch %s\n", problem.c_str());
}

int runWatch(const MakeOptions& options, GzipCache& gzip) {
    FolderWatcher watcher;
    if (!watcher.error().empty()) {
        std::fprintf(stderr, "tamarquill make: cannot watch files: %s\n", watcher.error().c_str());
        return 1;
    }
    // Ctrl+C and SIGTERM end the watch between makes, through the wait below.
    if (const auto error = watcher.catchStopRequests()) {
        std::fprintf(stderr, "tamarquill make: cannot wait for signals: %s\n", error->c_str());
        return 1;
    }
    const std::vector<std::string> written = alsoWritten(options);

    MakeRun run = makeOnce(options, gzip);
    WatchPlan plan = planWatch(run.files, written);
    followPlan(watcher, plan);
    printSummary(run, plan);

    bool pending = false;
    Clock::time_point lastChange;
    for (;;) {
        int timeout = -1;
        if (pending) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(lastChange + kQuietTime - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        std::string error;
        const FolderWatcher::Wake wake = watcher.wait(timeout, error);
        if (!error.empty()) {
            std::fprintf(stderr, "tamarquill make: %s\n", error.c_str());
            return 1;
        }
        if (wake == FolderWatcher::Wake::Stop) break;
        if (wake == FolderWatcher::Wake::Changes) {
            for (const FolderWatcher::Event& event : watcher.read()) {
                const bool overflow = event.overflow();
                if (!overflow && !plan.matters(event.folder, event.name)) continue;
                pending = true;
                lastChange = Clock::now();
                // A folder new in the site is watched at once: what appears in it before the make has
                // walked it must not go unseen.
                const auto folder = plan.folders.find(event.folder);
                if (!overflow && event.folderAppeared() && folder != plan.folders.end() &&
                    folder->second.everyEntry) {
                    const std::string path = event.folder + "/" + event.name;
                    plan.addSiteFolder(path);
                    watcher.watch(path);
                }
            }
        }
        if (pending && Clock::now() >= lastChange + kQuietTime) {
            pending = false;
            run = makeOnce(options, gzip);
            plan = planWatch(run.files, written);
            followPlan(watcher, plan);
            printSummary(run, plan);
        }
    }
    return 0;
}

}  // namespace

int runMakeCommand(const std::vector<std::string>& args) {
    MakeOptions options;
    if (const auto status = makeCommandLine(options).parse(args)) return *status;
    // A watch build is for editing: a browser that kept an answer for a day would hide each edit.
    options.http.noCache = options.watch && !options.maxAgeGiven;
    GzipCache gzip(zopfliCompressor(), gzipCacheFolder());
    if (options.watch) return runWatch(options, gzip);
    return makeOnce(options, gzip).failed ? 1 : 0;
}

}  // namespace brindlecor::builder
