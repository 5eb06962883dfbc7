// The floor of benchmarks/http_bench.sh: the least an HTTP server on epoll can do for the emulator's
// traffic. It answers every request head with the same bytes, read from a file (the emulator's own answer
// for the page measured, so that the bytes on the wire match), and then ends the connection as the
// emulator does after its HTTP/1.0 answer. One thread, non-blocking sockets, nothing parsed but the blank
// line that ends a head.
// Usage: http_floor PORT RESPONSE_FILE   (listens on 127.0.0.1, prints "ready" once it does)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What a connection has: the last bytes of a head not yet ended (to find a blank line split across
// reads), and how much of the answer has gone when the socket took only part of it.
struct Connection {
    std::string head;
    size_t sent = 0;
    bool answering = false;
};

constexpr uint64_t kListener = ~uint64_t{0};

bool headEnds(Connection& c, const char* data, size_t size) {
    c.head.append(data, size);
    if (c.head.find("\r\n\r\n") != std::string::npos) return true;
    if (c.head.size() > 3) c.head.erase(0, c.head.size() - 3);
    return false;
}

// Closing the descriptor takes it out of the readiness set too.
void finish(int fd, std::vector<Connection>& connections) {
    close(fd);
    connections[static_cast<size_t>(fd)] = {};
}

// Sends what is left of the answer; false while the socket must take more first.
bool send(int fd, Connection& c, const std::string& answer) {
    while (c.sent < answer.size()) {
        const ssize_t n = ::send(fd, answer.data() + c.sent, answer.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? false : true;
        }
    }
    return true;
}

void readable(int epoll, int fd, std::vector<Connection>& connections, const std::string& answer) {
    Connection& c = connections[static_cast<size_t>(fd)];
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (!headEnds(c, buffer, static_cast<size_t>(n))) continue;
            c.answering = true;
            if (send(fd, c, answer)) {
                finish(fd, connections);
            } else {
                epoll_event e{EPOLLOUT, {.u64 = static_cast<uint64_t>(fd)}};
                epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &e);
            }
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        finish(fd, connections);  // the client left
        return;
    }
}

void acceptAll(int epoll, int listener, std::vector<Connection>& connections) {
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (static_cast<size_t>(fd) >= connections.size())
            connections.resize(static_cast<size_t>(fd) * 2 + 1);
        epoll_event e{EPOLLIN, {.u64 = static_cast<uint64_t>(fd)}};
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) != 0) close(fd);
    }
}

int listenOn(int port) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1024) != 0)
        return -1;
    return listener;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: http_floor PORT RESPONSE_FILE\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string answer{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (answer.empty()) {
        std::fprintf(stderr, "http_floor: %s holds no answer\n", argv[2]);
        return 1;
    }
    const int listener = listenOn(std::atoi(argv[1]));
    if (listener < 0) {
        std::fprintf(stderr, "http_floor: cannot listen on port %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{EPOLLIN, {.u64 = kListener}};
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &e);
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Connection> connections(1024);
    epoll_event events[256];
    for (;;) {
        const int n = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == kListener) {
                acceptAll(epoll, listener, connections);
                continue;
            }
            const int fd = static_cast<int>(events[i].data.u64);
            Connection& c = connections[static_cast<size_t>(fd)];
            if (c.answering) {
                if (send(fd, c, answer)) finish(fd, connections);
            } else {
                readable(epoll, fd, connections, answer);
            }
        }
    }
}
