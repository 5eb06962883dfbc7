/*
 * Wraps a Qt UDP socket that sends datagrams to a numeric IPv4 address or a host name and passes
 * each received datagram, with its sender, to a receiver callback. bind must succeed before send
 * does anything, and readyRead drives readPending. send and isFrom share one cached name lookup,
 * so a host given by name is resolved once and its replies are still matched.
 */
#include "builder/window/qt_download_socket.h"

#include <QHostInfo>
#include <QNetworkDatagram>

#include "widgets/system_text.h"

namespace brindlecor::builder {

QtDownloadSocket::QtDownloadSocket(Receiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {
    // Received datagrams reach the receiver only through this signal, so they arrive via the Qt
    // event loop.
    connect(&socket_, &QUdpSocket::readyRead, this, &QtDownloadSocket::readPending);
}

std::optional<std::string> QtDownloadSocket::bind(int localPort) {
    // Closing an existing binding first lets a second call move the socket to a new port.
    if (socket_.state() == QAbstractSocket::BoundState) socket_.close();
    // Returns std::nullopt on success; on failure it returns Qt's error text and leaves the socket
    // closed.
    if (socket_.bind(QHostAddress::AnyIPv4, static_cast<quint16>(localPort))) return std::nullopt;
    const std::string error = toSystemText(socket_.errorString());
    socket_.close();
    return error;
}

bool QtDownloadSocket::bound() const {
    return socket_.state() == QAbstractSocket::BoundState;
}

bool QtDownloadSocket::send(const std::string& address, int port, std::span<const uint8_t> bytes) {
    if (!bound()) return false;
    QHostAddress to(fromSystemText(address));
    if (to.isNull()) {
        // A host name: looked up once per name, so that a download does not wait on it for every page.
        if (lookedUpName_ != address) {
            // Clearing the cache first means a name with no IPv4 address leaves it null, so send
            // returns false; the name is still recorded, so that lookup isn't repeated for the
            // same name.
            lookedUpAddress_.clear();
            const QHostInfo info = QHostInfo::fromName(fromSystemText(address));
            for (const QHostAddress& candidate : info.addresses()) {
                if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                    lookedUpAddress_ = candidate;
                    break;
                }
            }
            lookedUpName_ = address;
        }
        to = lookedUpAddress_;
        if (to.isNull()) return false;
    }
    const qint64 written =
        socket_.writeDatagram(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()),
                              to, static_cast<quint16>(port));
    // A short or failed write, where writeDatagram returns -1, counts as failure.
    return written == static_cast<qint64>(bytes.size());
}

bool QtDownloadSocket::isFrom(const DatagramSource& from, const std::string& address, int port) const {
    if (DownloadSocket::isFrom(from, address, port)) return true;
    // Also matches a sender whose address is the cached resolution of the name that was given.
    return from.port == port && !lookedUpAddress_.isNull() && lookedUpName_ == address &&
           from.address == toSystemText(lookedUpAddress_.toString());
}

void QtDownloadSocket::readPending() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray data = datagram.data();
        // Dotted IPv4 even when the socket reports the sender as an IPv4-mapped IPv6 address.
        const DatagramSource from{
            toSystemText(QHostAddress(datagram.senderAddress().toIPv4Address()).toString()),
            datagram.senderPort()};
        // With no receiver, datagrams are still read and dropped, which drains the queue.
        if (receiver_)
            receiver_(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.constData()),
                                               static_cast<size_t>(data.size())),
                      from);
    }
}

}  // namespace brindlecor::builder
