/*
 * Gives tests loopback sockets. connectTo opens a TCP connection to 127.0.0.1. sendAll and
 * readToClose move the bytes. exchange joins the three into one request and answer, and httpGet is
 * a single-segment exchange. udpPortFree probes a UDP port. UdpPeer owns one UDP socket from its
 * construction to its destruction.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace brindlecor::testing {

namespace {

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for an ephemeral port; UdpPeer relies on this.
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

}  // namespace

int connectTo(int port, const char* from) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // Binding before connect fixes the source address. inet_pton returns 1 only for a valid
        // dotted IPv4 address.
        if (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            close(fd);
            return -1;
        }
    }
    const sockaddr_in to = loopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const std::string& text) {
    // One send call: true only when the whole text is taken at once, so a partial send counts as
    // false. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string readToClose(int fd, bool& closed, int timeoutMs) {
    std::string got;
    closed = false;
    // The deadline is fixed once, and each poll waits only for what is left, so the whole read is
    // bounded by timeoutMs. A negative remainder is clamped to 0, so poll returns at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A poll time-out returns what has arrived, with closed left false.
        if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return got;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // recv returns 0 when the peer closes the connection.
        if (n <= 0) {
            closed = true;
            return got;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
}

Exchange exchange(int port, const std::vector<std::string>& segments) {
    Exchange result;
    const int fd = connectTo(port);
    if (fd < 0) return result;
    result.connected = true;
    // sent starts true and stays true only if every sendAll succeeds. sendAll is evaluated first,
    // so later segments are still sent after a failure.
    result.sent = true;
    for (size_t i = 0; i < segments.size(); ++i) {
        // The 100 ms pause comes before each segment after the first.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        result.sent = sendAll(fd, segments[i]) && result.sent;
    }
    result.response = readToClose(fd, result.closed);
    close(fd);
    return result;
}

std::string httpGet(int port, const std::string& target) {
    return exchange(port, {"GET " + target + " HTTP/1.0\r\n\r\n"}).response;
}

bool udpPortFree(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(static_cast<uint16_t>(port));
    // A bind on INADDR_ANY fails if any socket holds the port on any interface.
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    ::close(fd);
    return free;
}

UdpPeer::UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at = loopbackAddress(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    // getsockname reads back the port the kernel chose for the port-0 bind.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
}

UdpPeer::~UdpPeer() {
    close(fd_);
}

bool UdpPeer::sendTo(int port, const std::string& bytes) const {
    const sockaddr_in to = loopbackAddress(port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
}

std::optional<std::string> UdpPeer::receive(int timeoutMs, int* fromPort) const {
    pollfd p{fd_, POLLIN, 0};
    // poll first, so recvfrom never blocks past timeoutMs.
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    char buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // A datagram longer than the 2048-byte buffer is cut to 2048 bytes.
    const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace brindlecor::testing
