/*
 * Watches folders through one inotify descriptor and keeps two maps between watch descriptors and
 * folder paths, so events are reported by folder name. follow brings the watched set in line with
 * a plan, and watch adds one folder. read turns pending inotify events into Events and forgets the
 * paths of watches the kernel has ended. catchStopRequests blocks SIGINT and SIGTERM and opens a
 * signal descriptor, which wait polls next to the inotify one.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "builder/system/input_watch.h"
#include "common/system/inotify_events.h"

namespace brindlecor::builder {

namespace {

// IN_ONLYDIR makes a watch on a file fail with ENOTDIR, which watch treats the same as a missing
// folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

struct FolderWatcher::Native {};

bool FolderWatcher::Event::overflow() const {
    return (mask & IN_Q_OVERFLOW) != 0;
}

bool FolderWatcher::Event::folderAppeared() const {
    return (mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO));
}

FolderWatcher::FolderWatcher() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) error_ = std::strerror(errno);
}

FolderWatcher::~FolderWatcher() {
    if (fd_ >= 0) close(fd_);
    if (stopFd_ >= 0) close(stopFd_);
}

bool FolderWatcher::watch(const std::string& folder, std::string* problem) {
    if (byPath_.count(folder)) return true;
    const int wd = inotify_add_watch(fd_, folder.c_str(), kWatchMask);
    if (wd < 0) {
        // A folder that is not there is watched for through its parent.
        if (problem && errno != ENOENT && errno != ENOTDIR)
            *problem = folder + ": " + std::strerror(errno) +
                       (errno == ENOSPC ? " (fs.inotify.max_user_watches is too low)" : "");
        return false;
    }
    // inotify gives the same descriptor for one folder reached under two paths. byWatch_ keeps
    // only the latest path for it, while byPath_ keeps every path.
    byWatch_[wd] = folder;
    byPath_[folder] = wd;
    return true;
}

std::vector<std::string> FolderWatcher::follow(const WatchPlan& plan) {
    std::vector<std::string> problems;
    // Paths absent from the plan go first. The watch itself is removed only once no remaining path
    // shares its descriptor.
    for (auto it = byPath_.begin(); it != byPath_.end();) {
        if (plan.folders.count(it->first)) {
            ++it;
            continue;
        }
        const int wd = it->second;
        it = byPath_.erase(it);
        bool shared = false;  // one folder under two names has one watch
        for (const auto& [path, other] : byPath_) shared = shared || other == wd;
        if (!shared) {
            inotify_rm_watch(fd_, wd);
            byWatch_.erase(wd);
        }
    }
    for (const auto& [folder, interest] : plan.folders) {
        std::string problem;
        // A missing folder returns false with an empty problem and is not reported.
        if (!watch(folder, &problem) && !problem.empty()) problems.push_back(problem);
    }
    return problems;
}

void FolderWatcher::forget(int wd) {
    const auto it = byWatch_.find(wd);
    if (it == byWatch_.end()) return;
    // IN_IGNORED means the kernel has dropped the watch, so every path using that descriptor is
    // erased.
    for (auto p = byPath_.begin(); p != byPath_.end();) p = p->second == wd ? byPath_.erase(p) : std::next(p);
    byWatch_.erase(it);
}

std::vector<FolderWatcher::Event> FolderWatcher::read() {
    std::vector<Event> events;
    readInotifyEvents(fd_, [&](const inotify_event& e) {
        Event event;
        event.mask = e.mask;
        // An overflow event belongs to no watch, so it is kept without a folder.
        if (!(e.mask & IN_Q_OVERFLOW)) {
            const auto folder = byWatch_.find(e.wd);
            // Events for a descriptor already forgotten, such as one removed by follow, are
            // dropped.
            if (folder == byWatch_.end()) return;
            event.folder = folder->second;
            if (e.len > 0) event.name = e.name;
        }
        if (e.mask & IN_IGNORED) forget(e.wd);
        events.push_back(std::move(event));
    });
    return events;
}

std::optional<std::string> FolderWatcher::catchStopRequests() {
    // Blocked and read through a descriptor, the signals wake the poll of a wait between makes.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    stopFd_ = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stopFd_ < 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

FolderWatcher::Wake FolderWatcher::wait(int timeoutMs, std::string& error) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    // A poll interrupted by a signal counts as a quiet wake, not an error.
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
        error = std::strerror(errno);
        return Wake::Quiet;
    }
    // A stop request wins over changes when both descriptors are ready.
    if (fds[0].revents & POLLIN) return Wake::Stop;
    if (fds[1].revents & POLLIN) return Wake::Changes;
    return Wake::Quiet;
}

}  // namespace brindlecor::builder
