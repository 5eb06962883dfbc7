// A batch download: one image to many devices, one after another or several at a time, each from a local
// UDP port of its own and each stop-and-wait as a single download is. A failing device does not stop the
// others. One result line per device goes to stdout, progress to stderr when it is a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/download/config_overrides.h"
#include "builder/download/download_password.h"
#include "builder/download/download_socket.h"
#include "builder/download/download_view.h"

namespace brindlecor::builder {

constexpr int kMaxBatchJobs = 32;

struct BatchDevice {
    std::string shown;    // how the result line names it: the address as listed, ":", the port
    std::string name;     // the device name it is given (Windows-1252), empty when none
    std::string address;  // dotted IPv4
    int port = 0;
    PasswordBytes password{};
    std::vector<FieldOverride> overrides;
};

struct BatchSettings {
    int jobs = 1;           // devices at a time, 1-32
    int localPort = 26000;  // the first job's local port, the next ones above it; 0: any free ports
    bool verify = false;
    bool assumeYes = false;  // the answer to a firmware image's question
    bool progress = false;   // draw the progress line on stderr
};

struct BatchResult {
    std::optional<std::string> error;  // a local port that could not be bound: nothing was sent
    int downloaded = 0;
};

// What a batch asks of the system: a socket for each job and a wait for their replies, the clocks, the
// console. The command line fills it with POSIX sockets and the machine's clocks; tests with fakes, so that
// a silent device's 30-second time-out passes without being waited out.
class BatchSystem {
  public:
    virtual ~BatchSystem() = default;

    // The download socket of job `job` (0 up to the batch's jobs), the same one on every call.
    virtual DownloadSocket& socket(size_t job) = 0;
    // Drops every datagram waiting on the job's socket: the last device's leftovers.
    virtual void discardWaiting(size_t job) = 0;
    using Reply =
        std::function<void(size_t job, std::span<const uint8_t> datagram, const DatagramSource& from)>;
    // Waits up to timeoutMs for datagrams on the sockets of `jobs` and hands each one that came to reply.
    virtual void waitForReplies(const std::vector<size_t>& jobs, int timeoutMs, const Reply& reply) = 0;

    // Seconds of the wall clock, which time the replies as DownloadSender's clock.
    virtual int64_t wallSeconds() = 0;
    // Seconds of a steady clock, which time each device's result line and the progress line's redraws.
    virtual double steadySeconds() = 0;

    virtual void flushArpCache() = 0;
    // A firmware image's question, asked at most once a batch.
    virtual YesNoCancel ask(std::string_view title, std::string_view text, bool assumeYes) = 0;
    // A result line for stdout and the progress line's text for stderr, each written at once.
    virtual void writeResult(std::string_view text) = 0;
    virtual void writeProgress(std::string_view text) = 0;
};

// Downloads the image bytes (read and checked already) to every device; the last result line says
// "K of N devices downloaded".
BatchResult runBatch(const std::vector<uint8_t>& image, const std::vector<BatchDevice>& devices,
                     const BatchSettings& settings, BatchSystem& system);
// The same on POSIX sockets, the machine's clocks, stdout and stderr.
BatchResult runBatch(const std::vector<uint8_t>& image, const std::vector<BatchDevice>& devices,
                     const BatchSettings& settings);

}  // namespace brindlecor::builder
