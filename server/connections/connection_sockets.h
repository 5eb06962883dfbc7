// What the connections of the device's port and of the control interface ask of the system: accepted
// sockets and the readiness set that reports on them, as an interface that EpollSockets fills on Linux and
// the tests' fakes in memory. Each call that can fail returns -errno, as the system call it stands for would.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brindlecor::server {

// A peer's address as dotted text (IPv4, or IPv6 when it is not a mapped IPv4 one).
struct PeerAddress {
    char text[46] = {};
    size_t length = 0;
    std::string_view view() const { return {text, length}; }
};

// The readiness a set reports, with the values epoll gives them.
constexpr uint32_t kReadable = 0x001;
constexpr uint32_t kWritable = 0x004;
constexpr uint32_t kFailed = 0x008;
constexpr uint32_t kHungUp = 0x010;

// Laid out as the kernel reports readiness (packed on x86-64, as the kernel's record is there), so that a
// batch is read straight into an array of them; no initial values, for the same reason.
struct
#if defined(__x86_64__)
    [[gnu::packed]]
#endif
    ReadyEvent {
    uint32_t events;
    uint64_t tag;  // what the descriptor was watched with
};

// What the connections ask of the system: their sockets and the readiness set that reports on them.
// Each call that can fail returns -errno, as the system call it stands for would set it.
class ConnectionSockets {
  public:
    virtual ~ConnectionSockets() = default;
    // The next connection waiting on the listening socket, with its peer: its descriptor, or -errno
    // (-EAGAIN when none is waiting).
    virtual int accept(int listener, PeerAddress& peer) = 0;
    // Bytes read without waiting (0 when the peer has closed), or -errno; peek leaves them to be read again.
    virtual ssize_t receive(int fd, char* buffer, size_t size, bool peek) = 0;
    // Bytes the socket took without waiting, or -errno.
    virtual ssize_t send(int fd, const char* data, size_t size) = 0;
    virtual void shutdownWrite(int fd) = 0;
    // Caps what the system holds unsent for the socket (for a connection that stays open to be written to,
    // whose client may stop reading); not asked by default.
    virtual void limitSendBuffer(int /*fd*/, int /*bytes*/) {}
    // Closing also takes the descriptor out of the readiness set.
    virtual void close(int fd) = 0;
    // Asks the readiness set to report these events of fd with this tag, adding fd to it first when join;
    // false when the set refuses. Failure and hang-up are reported whatever is asked for.
    virtual bool watch(int fd, uint32_t events, uint64_t tag, bool join) = 0;
    virtual void unwatch(int fd) = 0;
    // The events ready now, at most out.size() of them; never waits. Returns how many were stored.
    virtual size_t ready(std::span<ReadyEvent> out) = 0;
};

}  // namespace brindlecor::server
