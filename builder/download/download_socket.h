// The one socket a download talks through: bound once to the builder's local port (again later if that
// failed), sending requests and telling where replies come from. The command line fills it with a plain
// POSIX socket, the window with a QUdpSocket, tests with recorders. Replies come back through
// DownloadSender::onReply, each with the address and port it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlecor::builder {

// Where a received datagram came from: the IPv4 address in dotted form ("127.0.0.1") and the UDP port.
struct DatagramSource {
    std::string address;
    int port = 0;
};

// Whether two address texts name the same IPv4 address: equal texts, or the same four numbers in dotted
// form ("10.0.0.007" is "10.0.0.7").
bool sameIPv4Address(std::string_view a, std::string_view b);

class DownloadSocket {
  public:
    virtual ~DownloadSocket() = default;

    // Binds the local port on every IPv4 interface (0: any free port); the reason when it cannot.
    virtual std::optional<std::string> bind(int localPort) = 0;
    virtual bool bound() const = 0;

    // Sends one datagram from the local binding; false when it could not be sent. A failed send is not
    // retried: the request then ends by its time-out like a lost one.
    virtual bool send(const std::string& address, int port, std::span<const uint8_t> bytes) = 0;

    // Whether a datagram from `from` comes from where send() delivers datagrams for address and port.
    // A socket that looks host names up overrides this, so that the name's address counts too.
    virtual bool isFrom(const DatagramSource& from, const std::string& address, int port) const {
        return from.port == port && sameIPv4Address(from.address, address);
    }
};

}  // namespace brindlecor::builder
