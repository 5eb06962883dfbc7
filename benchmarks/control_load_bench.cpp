// What the control interface costs the device's own port: `brindlecorpc serve` of the demo with a control
// port, and one ordinary client asking for the home page every EVERY_MS milliseconds, each answer timed from
// its connect to the server's close. Four phases in one run: nothing on the control port (the floor); 64
// subscribers to the event stream (all kinds: each request makes a visit and a request event for each of
// them), read as fast as they come; 1,000 silent control connections, opened again as soon as the server
// closes one; and both at once. Prints each phase's median and p90, the median's ratio to the floor (the goal
// is 1.2 at most), and the events the subscribers received.
// Usage: control_load_bench [REQUESTS] [EVERY_MS]   (defaults 2000 and 2)
#include <arpa/inet.h>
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

constexpr int kSubscribers = 64;
constexpr int kSilent = 1000;
constexpr int kGiveUpMs = 15000;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sockets of a phase's load, served by a thread of their own over one epoll set: each is opened without
// waiting and, once connected, sends its request (none for a silent one); what comes back is read and
// counted; one the server closes is opened again.
class Load {
  public:
    Load(int port, int count, std::string request) : port_(port), request_(std::move(request)) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        sockets_.resize(static_cast<size_t>(count));
        thread_ = std::thread([this] { run(); });
    }
    ~Load() {
        stop_ = true;
        thread_.join();
        for (const Socket& s : sockets_)
            if (s.fd >= 0) close(s.fd);
        close(epoll_);
    }
    long bytes() const { return bytes_; }
    long closedByServer() const { return closedByServer_; }
    long messages() const { return messages_; }

  private:
    struct Socket {
        int fd = -1;
        bool connected = false;
    };

    void open(size_t i) {
        Socket& s = sockets_[i];
        s = {};
        s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in to = loopback(port_);
        if (s.fd < 0 ||
            (connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            if (s.fd >= 0) close(s.fd);
            s.fd = -1;
            return;
        }
        epoll_event e{};
        e.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        e.data.u64 = i;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &e);
    }

    void run() {
        for (size_t i = 0; i < sockets_.size(); ++i) open(i);
        std::vector<epoll_event> events(1024);
        std::vector<char> buffer(1 << 16);
        auto lastRound = Clock::now();
        while (!stop_) {
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
            for (int k = 0; k < n; ++k) {
                const size_t i = events[k].data.u64;
                Socket& s = sockets_[i];
                if (s.fd < 0) continue;
                if (!s.connected && (events[k].events & EPOLLOUT) &&
                    !(events[k].events & (EPOLLERR | EPOLLHUP))) {
                    s.connected = true;
                    if (!request_.empty()) send(s.fd, request_.data(), request_.size(), MSG_NOSIGNAL);
                    epoll_event e{};
                    e.events = EPOLLIN | EPOLLRDHUP;
                    e.data.u64 = i;
                    epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &e);
                    continue;
                }
                if (!(events[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) continue;
                ssize_t got = 0;
                while ((got = recv(s.fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
                    bytes_ += got;
                    messages_ += std::count(buffer.begin(), buffer.begin() + got, '\n') / 2;
                }
                if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    if (s.connected) ++closedByServer_;
                    close(s.fd);
                    open(i);
                }
            }
            if (msSince(lastRound) > 500) {
                lastRound = Clock::now();
                for (size_t i = 0; i < sockets_.size(); ++i)
                    if (sockets_[i].fd < 0) open(i);
            }
        }
    }

    int port_;
    std::string request_;
    int epoll_ = -1;
    std::vector<Socket> sockets_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> bytes_{0}, closedByServer_{0}, messages_{0};
};

// One ordinary request for the home page; its time from the connect to the server's close, or -1.
double ordinaryRequest(int port) {
    static const std::string request = "GET /index.htm HTTP/1.0\r\nHost: bench\r\n\r\n";
    const auto start = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback(port);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
              send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0;
    std::string answer;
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
    return ok && answer.starts_with("HTTP/1.0 200 OK") ? msSince(start) : -1;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    const int everyMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < static_cast<rlim_t>(kSilent + kSubscribers + 100)) {
        std::fprintf(stderr, "control_load_bench: needs %d descriptors, the hard limit is %llu\n",
                     kSilent + kSubscribers + 100, static_cast<unsigned long long>(limit.rlim_cur));
        return 1;
    }

    TempDir dir;
    fs::copy(BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
    fs::remove(dir.file("demo.kvb"));
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.path()};
    const RunResult made =
        runProgram(programPath("tamarquill"), {"make", "--quiet", dir.file("demo.kvd")}, "", env);
    if (made.status != 0) {
        std::fprintf(stderr, "control_load_bench: the demo does not make: %s\n", made.err.c_str());
        return 1;
    }
    const char* other = std::getenv("BRINDLECORPC");
    const std::string server = other ? other : programPath("brindlecorpc");
    ServePorts ports;
    const int control = freePort();
    std::vector<std::string> args = ports.serveArgs(dir.file("demo.kvb"));
    args.insert(args.end(), {"--control-port", std::to_string(control)});
    BackgroundProgram serve(server, args, env);
    if (!serve.waitForOutput("http://")) {
        std::fprintf(stderr, "control_load_bench: the server does not start: %s\n", serve.err().c_str());
        return 1;
    }

    const std::string subscribe =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(control) + "\r\n\r\n";
    const struct {
        const char* what;
        int subscribers;
        int silent;
    } phases[] = {
        {"nothing on the control port (floor)", 0, 0},
        {"64 subscribers to every event", kSubscribers, 0},
        {"1,000 silent control connections", 0, kSilent},
        {"both", kSubscribers, kSilent},
    };
    std::printf("%s, %d requests a phase, one every %d ms\n", server.c_str(), requests, everyMs);
    std::printf("%-38s %9s %9s %8s %7s %10s %8s\n", "phase", "median", "p90", "x floor", "failed", "events",
                "closed");
    double floor = 0;
    bool within = true;
    for (const auto& p : phases) {
        std::unique_ptr<Load> subscribers, silent;
        if (p.subscribers) subscribers = std::make_unique<Load>(control, p.subscribers, subscribe);
        if (p.silent) silent = std::make_unique<Load>(control, p.silent, "");
        // The load settles first: connections made, streams opened.
        std::this_thread::sleep_for(std::chrono::milliseconds(p.subscribers || p.silent ? 1000 : 0));
        std::vector<double> ms;
        int failed = 0;
        for (int i = 0; i < requests; ++i) {
            const auto started = Clock::now();
            const double t = ordinaryRequest(ports.http);
            if (t < 0)
                ++failed;
            else
                ms.push_back(t);
            std::this_thread::sleep_until(started + std::chrono::milliseconds(everyMs));
        }
        std::sort(ms.begin(), ms.end());
        const double median = percentile(ms, 0.5);
        if (floor == 0) floor = median;
        const double ratio = floor > 0 ? median / floor : 0;
        if (ratio > 1.2 || failed) within = false;
        std::printf("%-38s %7.3fms %7.3fms %7.2fx %7d %10ld %8ld\n", p.what, median, percentile(ms, 0.9),
                    ratio, failed, subscribers ? subscribers->messages() : 0L,
                    silent ? silent->closedByServer() : 0L);
        std::fflush(stdout);
        subscribers.reset();
        silent.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("every phase's median within 1.2x the floor, no request failed: %s\n", within ? "yes" : "no");
    serve.stop();
    return within ? 0 : 1;
}
