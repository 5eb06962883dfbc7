// What the device's port and the control interface both keep of their connections: the state of each,
// reused from one connection to the next and found again by the tag its readiness carries; the listening
// socket in the readiness set; and the end of a connection that has sent its last answer, whose input is
// read away so that the close does not reset the answer on its way.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/connections/connection_sockets.h"

namespace brindlecor::server {

// What every connection's state holds for the table; the rest is its owner's.
struct TableEntry {
    int fd = -1;
    uint32_t index = 0;       // in the table
    uint32_t generation = 0;  // counts the connections this state has held; stale readiness has an old one
    uint32_t watching = 0;    // the events asked for
    uint64_t acceptedAs = 0;  // its place in the order of every connection accepted

    uint64_t tag() const { return (uint64_t{generation} << 32) | index; }
};

inline bool wouldBlock(ssize_t n) {
    return n == -EAGAIN || n == -EWOULDBLOCK;
}

// After its last answer, a connection whose client still sends (a request over the read size, a body
// refused unread) is read and discarded this long (and at most as much as drainInput takes), so that the
// client gets the answer rather than a reset.
constexpr int64_t kDrainMs = 1000;

// After the last answer has gone out: false when nothing more is to be read (close now); else the write
// side is shut, and the connection is drained (drainInput) until its peer closes.
bool beginDrain(ConnectionSockets& sockets, int fd);
// Reads away what a peer still sends after its answer, adding it to `drained`: true while more may come,
// false when the peer has closed, the connection failed or it sent more than a peer with a request over
// the read size would (close then).
bool drainInput(ConnectionSockets& sockets, int fd, size_t& drained);

template <typename State>
class ConnectionTable {
  public:
    // The readiness tag of the listening socket.
    static constexpr uint64_t kListenerTag = ~uint64_t{0};

    explicit ConnectionTable(ConnectionSockets& sockets) : sockets_(sockets) {}

    // Accepts connections from this listening socket from now on; false when the readiness set refuses it.
    bool startAccepting(int listener) {
        stopAccepting();
        if (!sockets_.watch(listener, kReadable, kListenerTag, true)) return false;
        listener_ = listener;
        acceptWatched_ = true;
        return true;
    }
    // Takes the listening socket out of the readiness set; its owner closes it.
    void stopAccepting() {
        if (listener_ >= 0) sockets_.unwatch(listener_);
        listener_ = -1;
        acceptWatched_ = false;
    }
    int listener() const { return listener_; }
    // Pauses or resumes accepting.
    void watchListener(bool on) {
        if (listener_ < 0 || on == acceptWatched_) return;
        if (sockets_.watch(listener_, on ? kReadable : 0u, kListenerTag, false)) acceptWatched_ = on;
    }

    // A state for a connection just accepted: a free one, or a new one. Its fd, generation and place in
    // the order are set; the rest is as the last connection left it.
    State& take(int fd) {
        State* s = nullptr;
        if (!free_.empty()) {
            s = free_.back();
            free_.pop_back();
        } else {
            auto added = std::make_unique<State>();
            added->index = static_cast<uint32_t>(states_.size());
            s = added.get();
            states_.push_back(std::move(added));
        }
        s->fd = fd;
        ++s->generation;
        s->watching = 0;
        s->acceptedAs = ++accepted_;
        return *s;
    }
    // Adds the connection to the readiness set; false when the set refuses (no memory left to watch it).
    bool join(State& s, uint32_t events) {
        s.watching = events;
        return sockets_.watch(s.fd, events, s.tag(), true);
    }
    // Asks for these events; false when the set refuses, and a connection it cannot watch should close.
    bool watch(State& s, uint32_t events) {
        if (s.watching == events) return true;
        if (!sockets_.watch(s.fd, events, s.tag(), false)) return false;
        s.watching = events;
        return true;
    }
    // Closes the connection's socket and keeps its state for the next one.
    void release(State& s) {
        sockets_.close(s.fd);
        s.fd = -1;
        s.watching = 0;
        free_.push_back(&s);
    }

    // Serves the events the readiness set holds now, at most Batch of them: the listener's readiness to
    // onAccept(), each live connection's to onReady(state, events).
    template <size_t Batch, typename OnAccept, typename OnReady>
    void serveReady(OnAccept onAccept, OnReady onReady) {
        ReadyEvent events[Batch];
        const size_t n = sockets_.ready(events);
        for (size_t i = 0; i < n; ++i) {
            if (events[i].tag == kListenerTag)
                onAccept();
            else if (State* s = find(events[i].tag))
                onReady(*s, events[i].events);
        }
    }

    // The live state a readiness tag names; nullptr for the listener's, or for readiness of a connection
    // closed earlier in the same batch, whose state may hold another by now.
    State* find(uint64_t tag) const {
        const auto index = static_cast<uint32_t>(tag);
        if (tag == kListenerTag || index >= states_.size()) return nullptr;
        State& s = *states_[index];
        return s.fd >= 0 && s.tag() == tag ? &s : nullptr;
    }
    // The open connection accepted first of those wanted; nullptr when none is.
    template <typename Wanted>
    State* oldest(Wanted wanted) const {
        State* found = nullptr;
        for (const auto& s : states_)
            if (s->fd >= 0 && wanted(*s) && (!found || s->acceptedAs < found->acceptedAs)) found = s.get();
        return found;
    }
    // Every state by index, open or not; by index, so that a close that lets a connection in (into a
    // state of its own) does not disturb a walk.
    size_t size() const { return states_.size(); }
    State& operator[](size_t i) const { return *states_[i]; }

  private:
    ConnectionSockets& sockets_;
    std::vector<std::unique_ptr<State>> states_;
    std::vector<State*> free_;  // those without a connection now
    int listener_ = -1;
    bool acceptWatched_ = false;
    uint64_t accepted_ = 0;
};

}  // namespace brindlecor::server
