/*
 * Implements the download socket over a POSIX UDP socket. bind opens a fresh IPv4 socket on a
 * port, send resolves the target and sends one datagram, and drain hands every waiting datagram to
 * a sink without blocking. waitForDatagrams polls several sockets at once and tells which of them
 * have something for drain; buffer_ is reused by each drain.
 */
#include "builder/system/posix_download_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace brindlecor::builder {

PosixDownloadSocket::~PosixDownloadSocket() {
    close();
}

void PosixDownloadSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::string> PosixDownloadSocket::bind(int localPort) {
    // Binding again closes the previous socket first, so the object holds at most one socket.
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return std::string("cannot create a UDP socket: ") + std::strerror(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick one, which localPort() then reports.
    local.sin_port = htons(static_cast<uint16_t>(localPort));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const std::string error =
            "cannot bind UDP port " + std::to_string(localPort) + ": " + std::strerror(errno);
        // The socket is closed again so that bound() reports false after a failed bind.
        close();
        return error;
    }
    return std::nullopt;
}

int PosixDownloadSocket::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Gives 0 for a closed socket or a failed lookup.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

std::optional<uint32_t> resolveIPv4(const std::string& address) {
    in_addr numeric{};
    // Dotted text is used without any lookup; for a name, only the first result of getaddrinfo is
    // taken, and both paths give network order as stored in sin_addr.
    if (inet_pton(AF_INET, address.c_str(), &numeric) == 1) return numeric.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    const uint32_t result = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return result;
}

bool PosixDownloadSocket::send(const std::string& address, int port, std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    const std::optional<uint32_t> ip = target(address);
    if (!ip) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = *ip;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // A partial send counts as a failure.
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
}

void PosixDownloadSocket::drain(const Sink& sink) {
    // 65536 bytes hold any UDP datagram, so none is cut short; the resize allocates only on the
    // first drain.
    buffer_.resize(65536);
    std::vector<uint8_t>& buffer = buffer_;
    for (;;) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) {
            // An interrupted receive is retried; a datagram of zero bytes still reaches the sink.
            if (errno == EINTR) continue;
            return;  // EAGAIN: nothing more waiting; anything else is left to the time-out
        }
        const DatagramSource from{dottedAddress(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
        sink(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), from);
    }
}

std::vector<bool> waitForDatagrams(const std::vector<const PosixDownloadSocket*>& sockets, int timeoutMs) {
    std::vector<pollfd> waiting;
    for (const PosixDownloadSocket* socket : sockets) waiting.push_back({socket->fd(), POLLIN, 0});
    std::vector<bool> ready(sockets.size(), false);
    // A timeout or a poll failure leaves every entry false.
    if (::poll(waiting.data(), waiting.size(), timeoutMs) > 0)
        // A pending error (an ICMP port unreachable) is cleared by the receive that drain() makes.
        for (size_t i = 0; i < waiting.size(); ++i) ready[i] = (waiting[i].revents & (POLLIN | POLLERR)) != 0;
    return ready;
}

}  // namespace brindlecor::builder
