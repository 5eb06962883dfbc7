// What the command line's download socket does alike on every system: the address it sends to, resolved
// once, replies told from it, and the loop that feeds a download.
#include <cstring>

#include "builder/image/wall_clock.h"
#include "builder/system/posix_download_socket.h"
#include "common/text/ip_text.h"

namespace brindlecor::builder {

std::string dottedAddress(uint32_t networkOrder) {
    // In network order the first octet comes first in memory, whatever the machine's byte order.
    uint8_t octets[4];
    std::memcpy(octets, &networkOrder, sizeof octets);
    return Long_to_IP(octets[0] | octets[1] << 8 | octets[2] << 16 | uint32_t{octets[3]} << 24);
}

std::optional<uint32_t> PosixDownloadSocket::target(const std::string& address) {
    if (!resolved_ || resolvedName_ != address) {
        const auto ip = resolveIPv4(address);
        if (!ip) return std::nullopt;
        resolvedName_ = address;
        resolvedAddress_ = *ip;
        resolved_ = true;
    }
    return resolvedAddress_;
}

bool PosixDownloadSocket::isFrom(const DatagramSource& from, const std::string& address, int port) const {
    if (DownloadSocket::isFrom(from, address, port)) return true;
    return from.port == port && resolved_ && resolvedName_ == address &&
           from.address == dottedAddress(resolvedAddress_);
}

void runDownload(PosixDownloadSocket& socket, DownloadSender& sender) {
    while (sender.running()) {
        if (waitForDatagrams({&socket}, 1000)[0])
            socket.drain([&](std::span<const uint8_t> datagram, const DatagramSource& from) {
                sender.onReply(datagram, from);
            });
        sender.onTick(wallClockSeconds());
    }
}

}  // namespace brindlecor::builder
