/*
 * Downloads one image to a list of devices through a fixed number of slots. Each slot owns one
 * job's socket, plus a DownloadSender and a view for the device it is serving; the view keeps the
 * outcome instead of printing it. run binds every job's local port first. It then loops: idle
 * slots take the next device, ended senders get a result line, and otherwise the busy jobs wait
 * for replies and tick. BatchSystem supplies the sockets, clocks and output, and all slots share
 * one firmware answer.
 */
#include "builder/command_line/batch_download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "builder/console/console_download_view.h"
#include "builder/download/download_sender.h"
#include "builder/image/wall_clock.h"
#include "builder/system/arp_flush.h"
#include "builder/system/posix_download_socket.h"
#include "common/text/text.h"

namespace brindlecor::builder {

namespace {

// What one device's download shows: kept for its result line instead of being printed as it comes.
class DeviceView : public DownloadView, public BuildView {
  public:
    // ask is the Batch's shared question, so every device gets the one cached firmware answer.
    explicit DeviceView(std::function<YesNoCancel(std::string_view, std::string_view)> ask)
        : ask_(std::move(ask)) {}

    void showDownloadStatus(std::string_view) override {}
    void setProgressRange(int, int maximum) override { maximum_ = maximum; }
    void setProgressValue(int value) override { value_ = value; }
    YesNoCancel askYesNoCancel(std::string_view title, std::string_view text) override {
        return ask_(title, text);
    }
    void showInformation(std::string_view, std::string_view) override {}  // the log line says the same
    void showLogErrorColours() override {}

    void appendLog(std::string_view text) override { log_ += text; }
    void clearLog() override {}
    void showErrorState(bool) override {}
    // Only the first error is kept, whether it comes as a reported error or an error box; it
    // becomes the device's result text.
    void errorReported(std::string_view, std::string_view text, const SourceLocation*) override {
        if (error_.empty()) error_ = text;
    }
    Answer askOkCancel(std::string_view, std::string_view) override { return Answer::Ok; }
    void showErrorBox(std::string_view text) override {
        if (error_.empty()) error_ = text;
    }
    void siteFileChanged(const std::string&) override {}

    const std::string& error() const { return error_; }
    // The warnings the download logged ("Warning: Downloaded File has No Password"), joined.
    std::string warnings() const {
        std::string out;
        // The log is split at "\r\n", and a last line without one ends at the log's end, where at
        // = end + 2 passes the size and ends the loop. Each warning is added after two spaces,
        // following the elapsed time.
        for (size_t at = 0; at < log_.size();) {
            size_t end = log_.find("\r\n", at);
            if (end == std::string::npos) end = log_.size();
            const std::string_view line(log_.data() + at, end - at);
            if (line.rfind("Warning: ", 0) == 0) out += "  " + std::string(line);
            at = end + 2;
        }
        return out;
    }
    // How far the pages have got, 0 to 1.
    double fraction() const { return maximum_ > 0 ? std::clamp(double(value_) / maximum_, 0.0, 1.0) : 0.0; }

  private:
    std::function<YesNoCancel(std::string_view, std::string_view)> ask_;
    std::string log_;
    std::string error_;
    // Set through the progress range and value; for example, value 3 of maximum 12 gives a
    // fraction of 0.25, and a maximum of 0 gives 0.
    int maximum_ = 0, value_ = 0;
};

// One job's state: the socket belongs to the job across devices, while view, log and sender are
// made anew by start for each device. busy holds from start until finishEnded reports the slot.
struct Slot {
    std::unique_ptr<DeviceView> view;
    std::unique_ptr<BuildLog> log;
    std::unique_ptr<DownloadSender> sender;
    size_t device = 0;
    double started = 0;  // steady seconds
    bool busy = false;
};

// A name for one line of a terminal: UTF-8, without line breaks or other control characters.
std::string shownName(const std::string& name) {
    // Bytes below 0x20 become spaces so a name cannot break the result line, and an empty name
    // shows "-".
    std::string out = utf8ForDisplay(name);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out.empty() ? "-" : out;
}

// Columns on a terminal: UTF-8 continuation bytes take none.
int displayWidth(const std::string& utf8) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so the two bytes of "ü" take
    // one column.
    return static_cast<int>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text padded with spaces to width columns.
std::string padded(const std::string& utf8, int width) {
    return utf8 + std::string(static_cast<size_t>(std::max(0, width - displayWidth(utf8))), ' ');
}

class Batch {
  public:
    Batch(const std::vector<uint8_t>& image, const std::vector<BatchDevice>& devices,
          const BatchSettings& settings, BatchSystem& system)
        : image_(image), devices_(devices), settings_(settings), system_(system) {
        // The address column is padded by bytes and the name column by display width; nameWidth_
        // starts at 1 so "-" fits.
        for (const BatchDevice& d : devices_) {
            shownWidth_ = std::max(shownWidth_, static_cast<int>(d.shown.size()));
            nameWidth_ = std::max(nameWidth_, displayWidth(shownName(d.name)));
        }
    }

    BatchResult run() {
        BatchResult result;
        // At least one job and no more jobs than devices, so 8 jobs for 4 devices make 4 slots.
        // With no devices, the loop ends at once and reports "0 of 0".
        const size_t jobs = std::min<size_t>(std::max(settings_.jobs, 1), devices_.size());
        slots_ = std::vector<Slot>(jobs);
        for (size_t i = 0; i < jobs; ++i) {
            // Job i binds localPort + i (26000, 26001, ...), and 0 leaves every job on any free
            // port. A failed bind ends the batch before any device starts.
            const int local = settings_.localPort == 0 ? 0 : settings_.localPort + static_cast<int>(i);
            if (auto error = system_.socket(i).bind(local)) {
                result.error = *error;
                return result;
            }
        }
        // The flush is of one fixed address, so once serves the whole batch.
        system_.flushArpCache();
        while (true) {
            for (size_t job = 0; job < slots_.size(); ++job)
                if (!slots_[job].busy && next_ < devices_.size()) start(job, next_++);
            // A sender may already have ended inside startImage (a declined firmware question
            // sends nothing), so ended slots are reported before any wait.
            finishEnded();
            if (std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.busy; })) {
                if (next_ >= devices_.size()) break;
                continue;
            }
            wait();
            finishEnded();
            drawProgress(false);
        }
        clearProgress();
        system_.writeResult(std::to_string(downloaded_) + " of " + std::to_string(devices_.size()) +
                            " devices downloaded\n");
        result.downloaded = downloaded_;
        return result;
    }

  private:
    YesNoCancel ask(std::string_view title, std::string_view text) {
        // A firmware image is the same for every device: asked once, the answer serves them all.
        if (!firmwareAnswer_) {
            clearProgress();
            firmwareAnswer_ = system_.ask(title, text, settings_.assumeYes);
        }
        return *firmwareAnswer_;
    }

    void start(size_t job, size_t index) {
        Slot& slot = slots_[job];
        const BatchDevice& device = devices_[index];
        // Datagrams still waiting on this socket belong to the previous device and would otherwise
        // reach the new sender.
        system_.discardWaiting(job);
        slot.view = std::make_unique<DeviceView>(
            [this](std::string_view title, std::string_view text) { return ask(title, text); });
        slot.log = std::make_unique<BuildLog>(*slot.view);
        slot.log->setSilentErrors(true);
        slot.sender = std::make_unique<DownloadSender>(system_.socket(job), *slot.view, *slot.log,
                                                       [this] { return system_.wallSeconds(); });
        slot.sender->setTarget(device.address, device.port);
        slot.sender->setPassword(device.password);
        slot.sender->setVerify(settings_.verify);
        slot.sender->setOverrides(device.overrides);
        slot.device = index;
        slot.started = system_.steadySeconds();
        slot.busy = true;
        slot.sender->startImage(image_);
    }

    void wait() {
        // Only busy jobs are waited on. Each datagram goes to its own job's sender, and then every
        // waited job ticks with the same wall time, replied or not, which is how time-outs are
        // noticed.
        std::vector<size_t> waiting;
        for (size_t job = 0; job < slots_.size(); ++job)
            if (slots_[job].busy) waiting.push_back(job);
        // Short enough for the progress line, long enough not to spin.
        system_.waitForReplies(
            waiting, settings_.progress ? 100 : 1000,
            [this](size_t job, std::span<const uint8_t> datagram, const DatagramSource& from) {
                slots_[job].sender->onReply(datagram, from);
            });
        const int64_t now = system_.wallSeconds();
        for (size_t job : waiting) slots_[job].sender->onTick(now);
    }

    void finishEnded() {
        for (Slot& slot : slots_) {
            // busy is cleared before report, so each device is reported once.
            if (!slot.busy || slot.sender->running()) continue;
            slot.busy = false;
            report(slot);
        }
    }

    void report(const Slot& slot) {
        const BatchDevice& device = devices_[slot.device];
        const double seconds = system_.steadySeconds() - slot.started;
        std::string result;
        // Only Done counts as downloaded. Any outcome other than Done or Declined shows the view's
        // first error, or "Download Failed" when there is none.
        switch (slot.sender->outcome()) {
            case DownloadOutcome::Done:
                result = "OK";
                ++downloaded_;
                break;
            case DownloadOutcome::Declined:
                result = "Firmware Upgrade Not Confirmed";
                break;
            default:
                result = slot.view->error().empty() ? "Download Failed" : slot.view->error();
                break;
        }
        ++finished_;
        // The result line takes the progress line's place, and drawProgress(true) redraws the
        // progress line without waiting out the throttle.
        clearProgress();
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.2f s", seconds);
        system_.writeResult(padded(device.shown, shownWidth_) + "  " +
                            padded(shownName(device.name), nameWidth_) + "  " +
                            withoutCarriageReturns(result) + "  " + elapsed + slot.view->warnings() + "\n");
        drawProgress(true);
    }

    void drawProgress(bool now) {
        if (!settings_.progress) return;
        const double at = system_.steadySeconds();
        // Unforced redraws are at least 0.1 s apart, and drawn_ starts at minus infinity so the
        // first draw always happens.
        if (!now && at - drawn_ < 0.1) return;
        drawn_ = at;
        // Finished devices count whole and running ones by their page fraction. For example, 1
        // finished plus two at 0.5 out of 5 devices gives 2/5 of 30, which is 12 '#'.
        double done = finished_;
        int running = 0;
        for (const Slot& slot : slots_) {
            if (!slot.busy) continue;
            done += slot.view->fraction();
            ++running;
        }
        constexpr int width = 30;
        const int filled = static_cast<int>(done / static_cast<double>(devices_.size()) * width);
        std::string bar(static_cast<size_t>(std::clamp(filled, 0, width)), '#');
        bar.resize(width, '.');
        // "\r" returns to the line's start, and "\033[K" erases whatever a longer earlier line
        // left behind.
        system_.writeProgress("\r[" + bar + "] " + std::to_string(finished_) + " of " +
                              std::to_string(devices_.size()) + " devices done, " + std::to_string(running) +
                              " running\033[K");
        progressShown_ = true;
    }

    void clearProgress() {
        if (!progressShown_) return;
        system_.writeProgress("\r\033[K");
        progressShown_ = false;
    }

    const std::vector<uint8_t>& image_;
    const std::vector<BatchDevice>& devices_;
    const BatchSettings& settings_;
    BatchSystem& system_;
    std::vector<Slot> slots_;
    size_t next_ = 0;
    size_t finished_ = 0;
    int downloaded_ = 0;
    int shownWidth_ = 0, nameWidth_ = 1;
    std::optional<YesNoCancel> firmwareAnswer_;
    double drawn_ = -std::numeric_limits<double>::infinity();
    bool progressShown_ = false;
};

// The command line's batch: POSIX sockets, the machine's clocks, stdout and stderr.
class ConsoleBatchSystem : public BatchSystem {
  public:
    DownloadSocket& socket(size_t job) override { return posixSocket(job); }
    void discardWaiting(size_t job) override {
        posixSocket(job).drain([](std::span<const uint8_t>, const DatagramSource&) {});
    }
    void waitForReplies(const std::vector<size_t>& jobs, int timeoutMs, const Reply& reply) override {
        std::vector<const PosixDownloadSocket*> waiting;
        for (size_t job : jobs) waiting.push_back(&posixSocket(job));
        // ready has one entry per socket in the order of jobs, so entry i belongs to jobs[i]. Each
        // ready socket is drained with its job.
        const std::vector<bool> ready = waitForDatagrams(waiting, timeoutMs);
        for (size_t i = 0; i < ready.size(); ++i) {
            if (!ready[i]) continue;
            const size_t job = jobs[i];
            posixSocket(job).drain([&](std::span<const uint8_t> datagram, const DatagramSource& from) {
                reply(job, datagram, from);
            });
        }
    }
    int64_t wallSeconds() override { return wallClockSeconds(); }
    double steadySeconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void flushArpCache() override { builder::flushArpCache(); }
    YesNoCancel ask(std::string_view title, std::string_view text, bool assumeYes) override {
        return askOnConsole(title, text, assumeYes);
    }
    void writeResult(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    void writeProgress(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

  private:
    // Sockets are made on first use up to job and held by unique_ptr, so references already handed
    // out stay valid when the vector grows.
    PosixDownloadSocket& posixSocket(size_t job) {
        while (sockets_.size() <= job) sockets_.push_back(std::make_unique<PosixDownloadSocket>());
        return *sockets_[job];
    }

    std::vector<std::unique_ptr<PosixDownloadSocket>> sockets_;
};

}  // namespace

BatchResult runBatch(const std::vector<uint8_t>& image, const std::vector<BatchDevice>& devices,
                     const BatchSettings& settings, BatchSystem& system) {
    // Batch holds references to image, devices, settings and system, which outlive it because it
    // lives only for this call.
    return Batch(image, devices, settings, system).run();
}

BatchResult runBatch(const std::vector<uint8_t>& image, const std::vector<BatchDevice>& devices,
                     const BatchSettings& settings) {
    ConsoleBatchSystem system;
    return runBatch(image, devices, settings, system);
}

}  // namespace brindlecor::builder
