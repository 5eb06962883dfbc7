// Windows: each folder is read with ReadDirectoryChangesW through one I/O completion port, which Ctrl+C
// (a console control handler) posts to as well, so that one wait serves every folder and the stop alike.
#include <windows.h>

#include <atomic>
#include <vector>

#include "builder/system/input_watch.h"
#include "common/text/wide_text_win32.h"

namespace brindlecor::builder {

namespace {

// The flags of an Event's mask here.
constexpr uint32_t kOverflow = 1;
constexpr uint32_t kAppeared = 2;  // made or moved in
// Set only together with kAppeared, when the new entry is a directory at the moment its record is
// parsed.
constexpr uint32_t kFolder = 4;

// The changes each read asks for, among the folder's direct entries only, since startRead passes
// FALSE for the subtree.
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                           FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// onConsoleControl posts with this key, and watch() takes ids from nextId, which starts at 1, so a
// stop can never be mistaken for a folder's read.
constexpr ULONG_PTR kStopKey = 0;  // folders are keyed from 1
// The size of each folder's read buffer; a burst of changes too large for it completes with zero
// bytes, which collect reports as an overflow.
constexpr DWORD kBufferBytes = 64 * 1024;

// Set by catchStopRequests and cleared by the destructor of the watcher that owns the port; atomic
// because the console handler runs on a thread of its own.
std::atomic<HANDLE> stopPort{nullptr};

// Returns FALSE for other control events, and while no port is set, so the next handler in the
// chain deals with them; otherwise it posts an empty completion with the stop key, which wakes
// collect.
BOOL WINAPI onConsoleControl(DWORD control) {
    if (control != CTRL_C_EVENT && control != CTRL_BREAK_EVENT && control != CTRL_CLOSE_EVENT) return FALSE;
    const HANDLE port = stopPort.load();
    if (!port) return FALSE;
    PostQueuedCompletionStatus(port, 0, kStopKey, nullptr);
    return TRUE;
}

}  // namespace

// The Windows state of one watcher: the completion port that every folder handle is bound to, the
// folders by id, and the events collected but not yet handed out by read().
struct FolderWatcher::Native {
    struct Folder {
        HANDLE handle = INVALID_HANDLE_VALUE;
        OVERLAPPED overlapped{};
        // Held as DWORDs so that the buffer is DWORD-aligned, as FILE_NOTIFY_INFORMATION records
        // need; 64 KiB over 4 bytes gives 16384 elements.
        std::vector<DWORD> buffer = std::vector<DWORD>(kBufferBytes / sizeof(DWORD));
        // True while a read is outstanding; the destructor and forget wait for the overlapped
        // result only then, since the buffer and OVERLAPPED must outlive the read.
        bool reading = false;
    };
    HANDLE port = nullptr;
    int nextId = 1;
    std::map<int, std::unique_ptr<Folder>> folders;
    std::vector<Event> pending;
    bool stopRequested = false;

    bool startRead(Folder& folder) {
        // Zeroed before each new read so that nothing of the last completion carries over; the
        // completion arrives at the port keyed by the folder's id, because watch() bound the
        // handle with that key.
        folder.overlapped = OVERLAPPED{};
        folder.reading = ReadDirectoryChangesW(folder.handle, folder.buffer.data(), kBufferBytes, FALSE,
                                               kChanges, nullptr, &folder.overlapped, nullptr);
        return folder.reading;
    }
    // Takes one completed read (or the stop) from the port, waiting up to timeout for it.
    Wake collect(FolderWatcher& watcher, DWORD timeout, std::string& error);
};

bool FolderWatcher::Event::overflow() const {
    return (mask & kOverflow) != 0;
}

bool FolderWatcher::Event::folderAppeared() const {
    return (mask & kAppeared) && (mask & kFolder);
}

FolderWatcher::FolderWatcher() : native_(std::make_unique<Native>()) {
    native_->port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!native_->port) error_ = lastSystemError().message();
}

FolderWatcher::~FolderWatcher() {
    // Clears the handler's port only when it is still this watcher's, so a later watcher that
    // called catchStopRequests keeps its own.
    if (stopPort.load() == native_->port) stopPort = nullptr;
    for (auto& [id, folder] : native_->folders) {
        CancelIoEx(folder->handle, nullptr);
        CloseHandle(folder->handle);
    }
    // The cancelled reads still complete into their buffers: they are waited for before those go.
    for (const auto& [id, folder] : native_->folders) {
        DWORD bytes = 0;
        if (folder->reading) GetOverlappedResult(folder->handle, &folder->overlapped, &bytes, TRUE);
    }
    if (native_->port) CloseHandle(native_->port);
}

bool FolderWatcher::watch(const std::string& folder, std::string* problem) {
    // A path already watched succeeds at once, so each path holds at most one id.
    if (byPath_.count(folder)) return true;
    const std::wstring wide = wideText(folder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A folder that is not there is watched for through its parent.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    auto watched = std::make_unique<Native::Folder>();
    // Full sharing lets others rename or delete the folder while it is watched; backup semantics
    // is what CreateFileW needs to open a directory, and overlapped is what the port needs.
    watched->handle =
        CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    // The id is used up even when a step below fails, so ids are never reused: after a failed
    // watch took 3, the next folder gets 4.
    const int id = native_->nextId++;
    // If any of the three steps fails, problem gets the last system error, an opened handle is
    // closed again, and nothing goes into the maps.
    if (watched->handle == INVALID_HANDLE_VALUE ||
        !CreateIoCompletionPort(watched->handle, native_->port, static_cast<ULONG_PTR>(id), 0) ||
        !native_->startRead(*watched)) {
        if (problem) *problem = folder + ": " + lastSystemError().message();
        if (watched->handle != INVALID_HANDLE_VALUE) CloseHandle(watched->handle);
        return false;
    }
    native_->folders[id] = std::move(watched);
    byWatch_[id] = folder;
    byPath_[folder] = id;
    return true;
}

// Cancels the folder's read and waits for it to end before the handle is closed and the buffer
// freed; collect calls this with reading already false, so no wait happens there.
void FolderWatcher::forget(int id) {
    const auto it = native_->folders.find(id);
    if (it != native_->folders.end()) {
        Native::Folder& folder = *it->second;
        CancelIoEx(folder.handle, nullptr);
        DWORD bytes = 0;
        if (folder.reading) GetOverlappedResult(folder.handle, &folder.overlapped, &bytes, TRUE);
        CloseHandle(folder.handle);
        native_->folders.erase(it);
    }
    // The path maps are cleared even when no native folder exists, which keeps byWatch_ and
    // byPath_ in step.
    const auto path = byWatch_.find(id);
    if (path != byWatch_.end()) {
        byPath_.erase(path->second);
        byWatch_.erase(path);
    }
}

std::vector<std::string> FolderWatcher::follow(const WatchPlan& plan) {
    std::vector<std::string> problems;
    std::vector<int> gone;
    // The ids are gathered first, because forget erases from byPath_ while this loop walks it.
    for (const auto& [path, id] : byPath_)
        if (!plan.folders.count(path)) gone.push_back(id);
    for (int id : gone) forget(id);
    for (const auto& [folder, interest] : plan.folders) {
        std::string problem;
        // A folder that does not exist makes watch return false with problem still empty, so it is
        // not reported.
        if (!watch(folder, &problem) && !problem.empty()) problems.push_back(problem);
    }
    return problems;
}

std::optional<std::string> FolderWatcher::catchStopRequests() {
    // The port is published before the handler is installed, so a Ctrl+C that comes right after
    // installation already finds it.
    stopPort = native_->port;
    if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) return lastSystemError().message();
    return std::nullopt;
}

FolderWatcher::Wake FolderWatcher::wait(int timeoutMs, std::string& error) {
    // Once a stop has been seen, every later wait returns Stop; events already collected end the
    // wait without touching the port.
    if (native_->stopRequested) return Wake::Stop;
    if (!native_->pending.empty()) return Wake::Changes;
    // A negative timeout becomes INFINITE: -1 waits without end, while 1000 waits one second.
    return native_->collect(*this, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), error);
}

std::vector<FolderWatcher::Event> FolderWatcher::read() {
    // Whatever else has completed meanwhile comes along.
    std::string error;
    // Polls the port with a zero timeout until it answers anything but Changes; a stop received
    // here sets stopRequested, so the next wait returns Stop.
    while (!native_->stopRequested && native_->collect(*this, 0, error) == Wake::Changes) {
    }
    // A moved-from vector is valid but unspecified, so clear makes sure that pending is empty.
    std::vector<Event> events = std::move(native_->pending);
    native_->pending.clear();
    return events;
}

FolderWatcher::Wake FolderWatcher::Native::collect(FolderWatcher& watcher, DWORD timeout,
                                                   std::string& error) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL done = GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, timeout);
    // Neither a packet nor a failed I/O came out: either a timeout (WAIT_TIMEOUT, which is not
    // reported) or a failure of the port itself, whose message goes to error.
    if (!done && !overlapped) {
        if (GetLastError() != WAIT_TIMEOUT) error = lastSystemError().message();
        return Wake::Quiet;
    }
    // A stop post carries no OVERLAPPED and no bytes, so only the key tells it apart from a
    // folder's read.
    if (key == kStopKey) {
        stopRequested = true;
        return Wake::Stop;
    }
    const int id = static_cast<int>(key);
    const auto it = folders.find(id);
    if (it == folders.end()) return Wake::Changes;  // a read of a folder forgotten since
    Folder& folder = *it->second;
    folder.reading = false;
    // Copied, because forget below erases the map entry.
    const std::string path = watcher.byWatch_[id];
    if (!done) {
        // The folder itself went away (or cannot be read any more): it is forgotten, and its parent says
        // more.
        pending.push_back({path, "", 0});
        // The empty name makes WatchPlan::matters count the change whenever the folder is in the
        // plan; once forgotten, the folder is watched afresh by a later follow() if it exists
        // again.
        watcher.forget(id);
        return Wake::Changes;
    }
    if (bytes == 0) {
        pending.push_back({"", "", kOverflow});  // more changes than the buffer held
    } else {
        // Records are walked by byte offset, and each NextEntryOffset counts from its own record:
        // records at 0 and 40 give offsets of 40 and then 0, which ends the loop.
        const auto* base = reinterpret_cast<const char*>(folder.buffer.data());
        for (size_t at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
            Event event;
            event.folder = path;
            // FileNameLength counts bytes and the name has no terminator, so it is divided into
            // wide characters; the name is relative to the watched folder.
            event.name = utf8Text(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
            // Removals, modifications and the old names of renames keep a mask of 0.
            if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME) {
                event.mask |= kAppeared;
                // The disk is checked now; if the entry was already removed or renamed again, the
                // attribute call fails and kFolder stays off.
                const DWORD attributes = GetFileAttributesW(wideText(path + "/" + event.name).c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                    event.mask |= kFolder;
            }
            pending.push_back(std::move(event));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
    // The next read is queued only after parsing, because it reuses the same buffer; the system
    // buffers the changes made to the handle in between.
    if (!startRead(folder)) {
        pending.push_back({path, "", 0});
        watcher.forget(id);
    }
    return Wake::Changes;
}

}  // namespace brindlecor::builder
