/*
 * Implements the connection pool's sockets on Linux, for TCP. accept takes a connection and writes
 * its peer's address as text. receive and send never block and give bytes, or a negated errno, as
 * one signed value. watch, unwatch and ready drive a single epoll set, and the 64-bit tag given to
 * watch comes back unchanged with each readiness record. The static assertions let readiness bits
 * and ReadyEvent records pass to and from epoll with no translation. openConnectionBound sizes the
 * pool from the process's descriptor limit.
 */
#include "server/connections/epoll_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace brindlecor::server {

// Because the bits are equal, watch hands its events to epoll_ctl as they are, and ready returns
// epoll's bits untouched.
static_assert(kReadable == EPOLLIN && kWritable == EPOLLOUT && kFailed == EPOLLERR && kHungUp == EPOLLHUP,
              "the pool's readiness bits are epoll's, passed through as they are");

namespace {

// Descriptors kept free of connections for the listening socket, the UDP services, the serial port, files,
// and the connections accepted at the bound that wait to be let in (kMaxWaitingToEnter).
constexpr rlim_t kReservedDescriptors = 64;

// Four bytes as dotted text, as inet_ntop writes them but without the formatting it goes through, which
// cost an accepted connection more than the rest of its bookkeeping.
size_t dottedText(const uint8_t (&bytes)[4], char* out) {
    char* at = out;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) *at++ = '.';
        at = std::to_chars(at, at + 3, bytes[i]).ptr;
    }
    *at = '\0';
    return static_cast<size_t>(at - out);
}

// The peer's address as dotted text.
size_t peerAddressText(const sockaddr_storage& peer, char* out, size_t size) {
    const void* raw = nullptr;
    int family = peer.ss_family;
    in_addr mapped{};
    if (family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
    } else if (family == AF_INET6) {
        const auto* v6 = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
        // An IPv4-mapped IPv6 address keeps the IPv4 address in its last four bytes, and it is
        // shown in plain IPv4 form.
        if (IN6_IS_ADDR_V4MAPPED(v6)) {
            std::copy_n(v6->s6_addr + 12, 4, reinterpret_cast<uint8_t*>(&mapped));
            raw = &mapped;
            family = AF_INET;
        } else {
            raw = v6;
        }
    }
    // The hand-written dotted form is used only when out has room for any IPv4 text; otherwise
    // inet_ntop writes it.
    if (family == AF_INET && raw && size >= INET_ADDRSTRLEN) {
        uint8_t bytes[4];
        std::memcpy(bytes, raw, 4);
        return dottedText(bytes, out);
    }
    // An address family other than IPv4 or IPv6 leaves raw null and gives length 0, as does an
    // inet_ntop failure.
    if (!raw || !inet_ntop(family, raw, out, static_cast<socklen_t>(size))) return 0;
    return std::char_traits<char>::length(out);
}

// Turns the -1 of recv or send into the negated errno. Callers then see a byte count, 0 for a
// closed peer, or, for example, -EAGAIN.
ssize_t orError(ssize_t n) {
    return n < 0 ? -errno : n;
}

}  // namespace

// The text buffer holds any IPv6 text. Since INET6_ADDRSTRLEN exceeds INET_ADDRSTRLEN, IPv4 peers
// always take the fast path.
static_assert(sizeof(PeerAddress::text) >= INET6_ADDRSTRLEN);

// When creation fails, epoll_ stays negative, epoll_ctl on it fails, and so every watch returns
// false.
EpollSockets::EpollSockets() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) std::perror("brindlecorpc: epoll_create1");
}

EpollSockets::~EpollSockets() {
    if (epoll_ >= 0) ::close(epoll_);
}

int EpollSockets::accept(int listener, PeerAddress& peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // SOCK_CLOEXEC keeps accepted descriptors out of any program this process execs. On failure,
    // peer is left as it was.
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) return -errno;
    peer.length = peerAddressText(address, peer.text, sizeof peer.text);
    return fd;
}

// The descriptors stay blocking: every call on them asks for MSG_DONTWAIT, which saves a system call each.

ssize_t EpollSockets::receive(int fd, char* buffer, size_t size, bool peek) {
    // A peek leaves the bytes queued, so the next read without a peek returns them again.
    return orError(::recv(fd, buffer, size, peek ? MSG_PEEK | MSG_DONTWAIT : MSG_DONTWAIT));
}

ssize_t EpollSockets::send(int fd, const char* data, size_t size) {
    // MSG_NOSIGNAL turns a send to a closed peer into -EPIPE, instead of a SIGPIPE that would end
    // the process.
    return orError(::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

void EpollSockets::shutdownWrite(int fd) {
    ::shutdown(fd, SHUT_WR);
}

void EpollSockets::limitSendBuffer(int fd, int bytes) {
    // The result is ignored. Linux doubles the value it is given, for its own bookkeeping.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void EpollSockets::close(int fd) {
    ::close(fd);
}

bool EpollSockets::watch(int fd, uint32_t events, uint64_t tag, bool join) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    // join picks ADD for a descriptor new to the set and MOD for one already in it. The wrong
    // choice makes epoll_ctl fail, and watch then returns false.
    return epoll_ctl(epoll_, join ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) == 0;
}

void EpollSockets::unwatch(int fd) {
    // Errors are ignored, so removing a descriptor that is not in the set does nothing.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

// These assertions make the reinterpret_cast in ready sound, as to the records' size and field
// offsets.
static_assert(sizeof(ReadyEvent) == sizeof(epoll_event) &&
                  offsetof(ReadyEvent, events) == offsetof(epoll_event, events) &&
                  offsetof(ReadyEvent, tag) == offsetof(epoll_event, data),
              "readiness is read straight into the pool's records");

size_t EpollSockets::ready(std::span<ReadyEvent> out) {
    // A timeout of 0 never blocks. An error and an empty set both give 0, and so does an empty
    // span, which epoll_wait refuses.
    const int n =
        epoll_wait(epoll_, reinterpret_cast<epoll_event*>(out.data()), static_cast<int>(out.size()), 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// For example, with a soft limit of 256, a hard limit of 1024 and none kept for others, the soft
// limit becomes 1024 and the bound is 1024 - 64 = 960.
int openConnectionBound(int keptForOthers) {
    const rlim_t reserved = kReservedDescriptors + static_cast<rlim_t>(std::max(0, keptForOthers));
    rlimit limit{};
    // When the limit cannot be read, a limit of 1024 is assumed.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::max(1, 1024 - static_cast<int>(reserved));
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If raising the soft limit is refused, the old soft limit is used.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // An unlimited soft limit, or one with room for everything, gives the full
    // kMaxOpenConnections.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxOpenConnections + reserved)
        return kMaxOpenConnections;
    // Never less than 1, even when the reserve exceeds the limit.
    return std::max(1, static_cast<int>(limit.rlim_cur) - static_cast<int>(reserved));
}

}  // namespace brindlecor::server
