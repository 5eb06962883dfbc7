// Slow clients against ordinary ones: `brindlecorpc serve` of the demo held by SLOW connections that each
// send a byte of a request, something that is no request, a request that is not a GET, or nothing, and
// then fall silent, reopened as soon as the server closes them. Meanwhile one ordinary client asks for the
// home page every 10 ms and times each answer, from its connect to the server's close. Four phases: no slow
// clients (the floor), slow clients from another address (127.0.0.2), from the ordinary client's own
// address, and 5,000 from another address, beyond the server's bound on open connections. Prints the
// median, p99 and maximum answer time of each phase (a request that failed counts with the time it took),
// the ratio of its p99 to the floor's, and whether every answer came whole within 100 ms.
// Usage: slowloris_bench [PHASE_SECONDS] [SLOW]   (defaults 12 and 1000; BRINDLECORPC=PATH serves with
// another build of the server)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"

using namespace brindlecor::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRequestEveryMs = 10;
constexpr int kAnswerLimitMs = 100;
constexpr int kGiveUpMs = 15000;  // an answer this late is counted as none
constexpr const char* kOrdinaryRequest = "GET /index.htm HTTP/1.0\r\nHost: bench\r\n\r\n";
// What each slow connection sends once connected, in turn.
constexpr const char* kSlowStarts[] = {"G", "hello\r\n", "POST / HTTP/1.0\r\n\r\n", ""};

sockaddr_in loopback(const char* address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps `count` slow connections from `from` open to the server, in their own thread: each connects
// without waiting, sends its start once connected, and is opened again when the server closes it.
class SlowClients {
  public:
    SlowClients(int port, const char* from, int count) : port_(port), from_(from), count_(count) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (const Slow& s : slows_)
            if (s.fd >= 0) close(s.fd);
        close(epoll_);
    }
    long connected() const { return connected_; }
    long closedByServer() const { return closedByServer_; }

  private:
    struct Slow {
        int fd = -1;
        bool connected = false;
    };

    void open(size_t i) {
        Slow& s = slows_[i];
        s = {};
        s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in source = loopback(from_, 0);
        const sockaddr_in to = loopback("127.0.0.1", port_);
        if (s.fd < 0 || bind(s.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
            (connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            if (s.fd >= 0) close(s.fd);
            s.fd = -1;
            return;  // tried again on the next round
        }
        epoll_event e{};
        e.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        e.data.u64 = i;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &e);
    }

    void run() {
        slows_.resize(static_cast<size_t>(count_));
        for (size_t i = 0; i < slows_.size(); ++i) open(i);
        std::vector<epoll_event> events(1024);
        auto lastRound = Clock::now();
        while (!stop_) {
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
            for (int k = 0; k < n; ++k) {
                const size_t i = events[k].data.u64;
                Slow& s = slows_[i];
                if (s.fd < 0) continue;
                if (!s.connected && (events[k].events & EPOLLOUT) &&
                    !(events[k].events & (EPOLLERR | EPOLLHUP))) {
                    s.connected = true;
                    ++connected_;
                    const char* start = kSlowStarts[i % std::size(kSlowStarts)];
                    if (*start) send(s.fd, start, std::strlen(start), MSG_NOSIGNAL);
                    epoll_event e{};
                    e.events = EPOLLIN | EPOLLRDHUP;
                    e.data.u64 = i;
                    epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &e);
                    continue;
                }
                if (events[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
                    char discard[4096];
                    while (recv(s.fd, discard, sizeof discard, 0) > 0) {
                    }
                    if (s.connected) {
                        --connected_;
                        ++closedByServer_;
                    }
                    close(s.fd);
                    open(i);
                }
            }
            // Connections that could not even be started are tried again now and then.
            if (msSince(lastRound) > 500) {
                lastRound = Clock::now();
                for (size_t i = 0; i < slows_.size(); ++i)
                    if (slows_[i].fd < 0) open(i);
            }
        }
    }

    int port_;
    const char* from_;
    int count_;
    int epoll_ = -1;
    std::vector<Slow> slows_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> connected_{0}, closedByServer_{0};
};

struct Answer {
    double ms;  // from the connect to the server's close, or to giving up
    bool ok;    // the home page came whole, within kGiveUpMs
};

// One ordinary request from 127.0.0.1.
Answer ordinaryRequest(int port) {
    const auto start = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback("127.0.0.1", port);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string answer;
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
              send(fd, kOrdinaryRequest, std::strlen(kOrdinaryRequest), MSG_NOSIGNAL) > 0;
    while (ok) {
        pollfd p{fd, POLLIN, 0};
        const int left = kGiveUpMs - static_cast<int>(msSince(start));
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            ok = false;
            break;
        }
        char buffer[8192];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) ok = false;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return {msSince(start), ok && answer.starts_with("HTTP/1.0 200 OK")};
}

struct PhaseResult {
    std::vector<double> ms;  // of every request, failed ones too
    long failed = 0;
    long heldLeast = -1, heldMost = 0;  // slow connections open, sampled with each request
    long closedByServer = 0;
};

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t at =
        std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[at];
}

PhaseResult runPhase(int port, int seconds, const char* from, int slow) {
    PhaseResult r;
    // Their opening rush is part of the load: the ordinary client starts with them.
    std::unique_ptr<SlowClients> clients;
    if (slow > 0) clients = std::make_unique<SlowClients>(port, from, slow);
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto started = Clock::now();
        const Answer answer = ordinaryRequest(port);
        r.ms.push_back(answer.ms);
        if (!answer.ok) ++r.failed;
        if (clients) {
            const long held = clients->connected();
            r.heldMost = std::max(r.heldMost, held);
            // After their opening rush.
            if (msSince(begin) > 1000) r.heldLeast = r.heldLeast < 0 ? held : std::min(r.heldLeast, held);
        }
        std::this_thread::sleep_until(started + std::chrono::milliseconds(kRequestEveryMs));
    }
    if (clients) r.closedByServer = clients->closedByServer();
    std::sort(r.ms.begin(), r.ms.end());
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const int slow = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int beyond = 5000;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < static_cast<rlim_t>(beyond + 100)) {
        std::fprintf(stderr, "slowloris_bench: needs %d descriptors, the hard limit is %llu\n", beyond + 100,
                     static_cast<unsigned long long>(limit.rlim_cur));
        return 1;
    }

    TempDir dir;
    fs::copy(BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
    fs::remove(dir.file("demo.kvb"));
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.path()};
    const RunResult made =
        runProgram(programPath("tamarquill"), {"make", "--quiet", dir.file("demo.kvd")}, "", env);
    if (made.status != 0) {
        std::fprintf(stderr, "slowloris_bench: the demo does not make: %s\n", made.err.c_str());
        return 1;
    }
    const char* other = std::getenv("BRINDLECORPC");
    const std::string server = other ? other : programPath("brindlecorpc");
    ServePorts ports;
    BackgroundProgram serve(server, ports.serveArgs(dir.file("demo.kvb")), env);
    if (!serve.waitForOutput("http://")) {
        std::fprintf(stderr, "slowloris_bench: the server does not start: %s\n", serve.err().c_str());
        return 1;
    }

    const struct {
        const char* what;
        const char* from;
        int slow;
    } phases[] = {
        {"no slow clients (floor)", "127.0.0.2", 0},
        {"slow clients from 127.0.0.2", "127.0.0.2", slow},
        {"slow clients from 127.0.0.1", "127.0.0.1", slow},
        {"beyond the open bound, from 127.0.0.2", "127.0.0.2", beyond},
    };
    std::printf("%s, %d s a phase, an ordinary request every %d ms\n", server.c_str(), seconds,
                kRequestEveryMs);
    std::printf("%-40s %6s %11s %7s %8s %8s %8s %8s %6s\n", "phase", "slow", "held", "closed", "requests",
                "median", "p99", "max", "failed");
    double floorP99 = 0;
    bool allWithin = true;
    for (const auto& p : phases) {
        const PhaseResult r = runPhase(ports.http, seconds, p.from, p.slow);
        const double p99 = percentile(r.ms, 0.99);
        const double max = r.ms.empty() ? 0 : r.ms.back();
        if (p.slow == 0) floorP99 = p99;
        const bool within = r.failed == 0 && max < kAnswerLimitMs;
        allWithin = allWithin && within;
        char held[32];
        std::snprintf(held, sizeof held, "%ld-%ld", std::max(0L, r.heldLeast), r.heldMost);
        std::printf("%-40s %6d %11s %7ld %8zu %6.2fms %6.2fms %6.2fms %6ld  p99 x%.1f%s\n", p.what, p.slow,
                    held, r.closedByServer, r.ms.size(), percentile(r.ms, 0.5), p99, max, r.failed,
                    floorP99 > 0 ? p99 / floorP99 : 0.0, within ? "" : "  (over 100 ms)");
        std::fflush(stdout);
        // Let the server close what the phase left before the next one starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("every ordinary request answered within %d ms: %s\n", kAnswerLimitMs,
                allWithin ? "yes" : "no");
    serve.stop();
    return allWithin ? 0 : 1;
}
