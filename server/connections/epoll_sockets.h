// The connection pool's sockets on Linux: TCP connections whose readiness comes from one epoll set, so that
// the event loop watches a single descriptor however many connections are open.
#pragma once

#include "server/connections/connection_pool.h"

namespace brindlecor::server {

class EpollSockets final : public ConnectionSockets {
  public:
    EpollSockets();
    ~EpollSockets() override;
    EpollSockets(const EpollSockets&) = delete;
    EpollSockets& operator=(const EpollSockets&) = delete;

    // The epoll set's descriptor, readable while it holds events; -1 when it could not be made (then every
    // watch is refused).
    int readinessDescriptor() const { return epoll_; }

    int accept(int listener, PeerAddress& peer) override;
    ssize_t receive(int fd, char* buffer, size_t size, bool peek) override;
    ssize_t send(int fd, const char* data, size_t size) override;
    void shutdownWrite(int fd) override;
    void limitSendBuffer(int fd, int bytes) override;
    void close(int fd) override;
    bool watch(int fd, uint32_t events, uint64_t tag, bool join) override;
    void unwatch(int fd) override;
    size_t ready(std::span<ReadyEvent> out) override;

  private:
    int epoll_ = -1;
};

// Raises this process's descriptor limit to its hard limit and returns how many connections fit under it,
// at most kMaxOpenConnections, beside the descriptors kept for others (the control interface's).
int openConnectionBound(int keptForOthers = 0);

}  // namespace brindlecor::server
