// Windows: the same socket over Winsock, started once for the process; the socket's handle is kept in the
// int of the class (handles have 32 significant bits, and sign-extending them back is what Windows allows).
#include <winsock2.h>
// after winsock2.h
#include <mswsock.h>
#include <ws2tcpip.h>

#include <system_error>
#include <vector>

#include "builder/system/posix_download_socket.h"

namespace brindlecor::builder {

namespace {

// WSAStartup runs once, on first use, through the initialisation of the static, which C++ makes
// thread-safe; its result is kept, so after a failure every later call fails the same way.
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Undoes the cast in bind: the stored int goes back to a SOCKET by sign extension.
SOCKET socketOf(int fd) {
    return static_cast<SOCKET>(static_cast<intptr_t>(fd));
}

// Winsock error codes get their message text through the system category.
std::string socketError(int code) {
    return std::error_code(code, std::system_category()).message();
}

}  // namespace

PosixDownloadSocket::~PosixDownloadSocket() {
    close();
}

void PosixDownloadSocket::close() {
    if (fd_ >= 0) ::closesocket(socketOf(fd_));
    fd_ = -1;
}

std::optional<std::string> PosixDownloadSocket::bind(int localPort) {
    close();
    // Checked on every bind, though the startup itself runs only once.
    if (!winsockStarted()) return std::string("cannot start Windows Sockets");
    const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle == INVALID_SOCKET) return "cannot create a UDP socket: " + socketError(WSAGetLastError());
    // Stored before the options are set so that close() frees the socket if bind fails.
    fd_ = static_cast<int>(static_cast<intptr_t>(handle));
    // Windows lets a second socket take a bound port unless the first one holds it alone.
    BOOL exclusive = TRUE;
    ::setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    // A datagram that met a closed port would otherwise fail the next receive with WSAECONNRESET.
    BOOL noReset = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(handle, SIO_UDP_CONNRESET, &noReset, sizeof noReset, nullptr, 0, &returned, nullptr, nullptr);
    // Non-blocking, so the receives in drain return WSAEWOULDBLOCK rather than wait, which is what
    // MSG_DONTWAIT does on POSIX.
    u_long nonBlocking = 1;
    ::ioctlsocket(handle, FIONBIO, &nonBlocking);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(localPort));
    if (::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const std::string error =
            "cannot bind UDP port " + std::to_string(localPort) + ": " + socketError(WSAGetLastError());
        close();
        return error;
    }
    return std::nullopt;
}

int PosixDownloadSocket::localPort() const {
    sockaddr_in local{};
    int length = sizeof local;
    if (fd_ < 0 || getsockname(socketOf(fd_), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

std::optional<uint32_t> resolveIPv4(const std::string& address) {
    // A name lookup needs Winsock started even when no socket was ever bound.
    if (!winsockStarted()) return std::nullopt;
    in_addr numeric{};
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
    // Winsock takes a char buffer and an int length; a partial send counts as a failure, as on
    // POSIX.
    return ::sendto(socketOf(fd_), reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == static_cast<int>(bytes.size());
}

void PosixDownloadSocket::drain(const Sink& sink) {
    buffer_.resize(65536);
    std::vector<uint8_t>& buffer = buffer_;
    for (;;) {
        sockaddr_in sender{};
        int length = sizeof sender;
        const int n =
            ::recvfrom(socketOf(fd_), reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                       0, reinterpret_cast<sockaddr*>(&sender), &length);
        // Any error ends the drain, with no retry as on POSIX; turning off SIO_UDP_CONNRESET in
        // bind keeps a reset from being one of those errors.
        if (n < 0) return;  // WSAEWOULDBLOCK: nothing more waiting; anything else is left to the time-out
        const DatagramSource from{dottedAddress(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
        sink(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), from);
    }
}

std::vector<bool> waitForDatagrams(const std::vector<const PosixDownloadSocket*>& sockets, int timeoutMs) {
    std::vector<WSAPOLLFD> waiting;
    for (const PosixDownloadSocket* socket : sockets)
        waiting.push_back({socketOf(socket->fd()), POLLRDNORM, 0});
    std::vector<bool> ready(sockets.size(), false);
    // An empty set skips WSAPoll and gives an empty result.
    if (!waiting.empty() && ::WSAPoll(waiting.data(), static_cast<ULONG>(waiting.size()), timeoutMs) > 0)
        for (size_t i = 0; i < waiting.size(); ++i)
            ready[i] = (waiting[i].revents & (POLLRDNORM | POLLERR)) != 0;
    return ready;
}

}  // namespace brindlecor::builder
