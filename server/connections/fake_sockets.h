// Sockets in memory for the tests of the connection pools (the device's and the control interface's): they
// stand in for ConnectionSockets, with every byte each side sent and every descriptor's readiness to see.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/connections/connection_sockets.h"

namespace brindlecor::testing {

using server::ConnectionSockets;
using server::kHungUp;
using server::kReadable;
using server::kWritable;
using server::PeerAddress;
using server::ReadyEvent;

// Sockets in memory. Connections wait on the listener until accepted; each holds what its peer sent and
// has not been read, what it was sent, and how much more it takes before a send would block. The readiness
// set reports as a level-triggered epoll set does, in descriptor order.
class FakeSockets : public ConnectionSockets {
  public:
    static constexpr int kListener = 3;

    struct Socket {
        std::string peer;
        std::string input;
        bool peerClosed = false;  // reads give 0 once the input is read
        bool hungUp = false;
        size_t room = std::numeric_limits<size_t>::max();
        std::string output;
        bool shutDown = false;
        int sendBuffer = 0;  // as limited, 0 when not
        bool closed = false;
        bool inSet = false;
        uint32_t events = 0;
        uint64_t tag = 0;
    };

    // A new connection waiting to be accepted; its descriptor.
    int connect(std::string peer = "192.168.0.40") {
        const int fd = nextFd_++;
        sockets[fd].peer = std::move(peer);
        backlog.push_back(fd);
        return fd;
    }

    int accept(int listener, PeerAddress& peer) override {
        EXPECT_EQ(listener, kListener);
        if (!acceptErrors.empty()) {
            const int error = acceptErrors.front();
            acceptErrors.pop_front();
            return -error;
        }
        if (backlog.empty()) return -EAGAIN;
        const int fd = backlog.front();
        backlog.pop_front();
        const std::string& text = sockets[fd].peer;
        peer.length = text.copy(peer.text, sizeof peer.text);
        return fd;
    }
    ssize_t receive(int fd, char* buffer, size_t size, bool peek) override {
        Socket& s = sockets.at(fd);
        if (s.input.empty()) return s.peerClosed ? 0 : -EAGAIN;
        const size_t n = s.input.copy(buffer, size);
        if (!peek) s.input.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    ssize_t send(int fd, const char* data, size_t size) override {
        Socket& s = sockets.at(fd);
        if (s.room == 0) return -EAGAIN;
        const size_t n = std::min(size, s.room);
        s.output.append(data, n);
        if (s.room != std::numeric_limits<size_t>::max()) s.room -= n;
        return static_cast<ssize_t>(n);
    }
    void shutdownWrite(int fd) override { sockets.at(fd).shutDown = true; }
    void limitSendBuffer(int fd, int bytes) override { sockets.at(fd).sendBuffer = bytes; }
    void close(int fd) override {
        Socket& s = sockets.at(fd);
        EXPECT_FALSE(s.closed) << "closed twice";
        s.closed = true;
        s.inSet = false;
    }
    bool watch(int fd, uint32_t events, uint64_t tag, bool join) override {
        if (refused.erase(fd)) return false;
        if (fd == kListener) {
            EXPECT_NE(listenerInSet, join);
            listenerInSet = true;
            listenerEvents = events;
            return true;
        }
        Socket& s = sockets.at(fd);
        EXPECT_NE(s.inSet, join) << fd;
        s.inSet = true;
        s.events = events;
        s.tag = tag;
        return true;
    }
    void unwatch(int fd) override {
        EXPECT_EQ(fd, kListener);
        listenerInSet = false;
    }
    size_t ready(std::span<ReadyEvent> out) override {
        std::vector<ReadyEvent> events(injected.begin(), injected.end());
        injected.clear();
        if (listenerInSet && (listenerEvents & kReadable) && (!backlog.empty() || !acceptErrors.empty()))
            events.push_back({kReadable, listenerTag});
        for (auto& [fd, s] : sockets) {
            if (!s.inSet) continue;
            uint32_t ready = s.hungUp ? kHungUp : 0;
            if ((s.events & kReadable) && (!s.input.empty() || s.peerClosed)) ready |= kReadable;
            if ((s.events & kWritable) && s.room > 0) ready |= kWritable;
            if (ready) events.push_back({ready, s.tag});
        }
        const size_t n = std::min(events.size(), out.size());
        std::copy_n(events.begin(), n, out.begin());
        return lastReady = n;
    }

    std::map<int, Socket> sockets;
    std::deque<int> backlog;
    std::deque<int> acceptErrors;  // errno values the next accepts give
    std::set<int> refused;         // descriptors whose next watch the set refuses
    std::vector<ReadyEvent> injected;
    bool listenerInSet = false;
    uint32_t listenerEvents = 0;
    uint64_t listenerTag = ~uint64_t{0};
    size_t lastReady = 0;

  private:
    int nextFd_ = 10;
};

}  // namespace brindlecor::testing
