/*
 * Runs the device's UDP services on four Qt sockets: each readyRead handler drains its socket,
 * passes the bytes to the emulation functions, and sends any reply back to the datagram's sender.
 * A download step that asks to wait resumes later from a single-shot timer holding its
 * continuation, so the event loop keeps serving meanwhile, and eraseWaits_ counts the timers in
 * flight. The object registers with DeviceRuntime as an effects sink, which is how outgoing
 * datagram requests reach sendOutgoingDatagram, and it unregisters in its destructor.
 * takeWaitingRamWrites shares ramLookedSinceWake_ with the dispatcher hooks, which clear it
 * whenever the loop blocks or wakes.
 */
#include "server/ports/udp_runtime.h"

#include <QAbstractEventDispatcher>
#include <QNetworkDatagram>
#include <QTimer>

#include "common/format/download_protocol.h"
#include "server/runtime/device_runtime.h"

namespace brindlecor::server {

namespace {

// A view without copying: the span is valid only as long as data lives, so it is used within the
// same statement as the datagram it came from.
std::span<const uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size())};
}

QByteArray arrayOf(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Dotted IPv4 text for the visitor display, also when the socket reports a mapped address.
std::string visitorText(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4).toString() : address.toString()).toLatin1().toStdString();
}

}  // namespace

UdpRuntime::UdpRuntime(DeviceRuntime& runtime, QObject* parent) : QObject(parent), runtime_(runtime) {
    connect(&download_, &QUdpSocket::readyRead, this, &UdpRuntime::downloadArrival);
    connect(&name_, &QUdpSocket::readyRead, this, &UdpRuntime::nameArrival);
    connect(&ram_, &QUdpSocket::readyRead, this, &UdpRuntime::ramArrival);
    // Nothing is expected on the outgoing port; drain it so the socket buffer never fills.
    connect(&outgoing_, &QUdpSocket::readyRead, this, [this] {
        while (outgoing_.hasPendingDatagrams()) outgoing_.receiveDatagram(0);
    });
    // addEffects ignores a pointer it already holds, and the destructor removes this one before
    // the sockets are closed.
    runtime_.addEffects(this);
    // One of the two comes before each wait for events, whichever dispatcher runs the loop.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        // Without a dispatcher, oncePerWake_ stays false and takeWaitingRamWrites reads the RAM
        // port on every call.
        const auto wake = [this] { ramLookedSinceWake_ = false; };
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, wake);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, wake);
        oncePerWake_ = true;
    }
}

UdpRuntime::~UdpRuntime() {
    runtime_.removeEffects(this);
    close();
}

std::optional<std::string> UdpRuntime::bind() {
    // Closing first lets a second call bind again with the current options, instead of failing on
    // sockets that are still bound.
    close();
    const ServeOptions& options = runtime_.options();
    const QHostAddress address = options.bindAddress.empty()
                                     ? QHostAddress(QHostAddress::AnyIPv4)
                                     : QHostAddress(QString::fromStdString(options.bindAddress));
    std::string failed;
    const std::pair<QUdpSocket*, uint16_t> sockets[] = {
        {&download_, options.downloadPort},
        {&name_, options.namePort},
        {&ram_, options.ramPort},
        {&outgoing_, options.datagramPort},
    };
    // A failure does not stop the loop, so every port that can be bound still is; the messages are
    // joined with "; " behind a single "cannot bind ".
    for (auto [socket, port] : sockets) {
        if (socket->bind(address, port)) continue;
        if (!failed.empty()) failed += "; ";
        failed += "UDP port " + std::to_string(port) + ": " + socket->errorString().toStdString();
    }
    if (failed.empty()) return std::nullopt;
    return "cannot bind " + failed;
}

void UdpRuntime::close() {
    download_.close();
    name_.close();
    ram_.close();
    outgoing_.close();
}

void UdpRuntime::downloadArrival() {
    while (download_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = download_.receiveDatagram();
        runtime_.recordVisit(visitorText(datagram.senderAddress()));
        const QByteArray data = datagram.data();
        // Once kMaxEraseWaits erase timers are pending, further erase commands are dropped without
        // a reply instead of queuing another wait; the sender is still recorded as a visitor.
        if (eraseWaits_ >= kMaxEraseWaits && !data.isEmpty() &&
            static_cast<uint8_t>(data[0]) == download::CMD_ERASE)
            continue;
        finishDownload(receiveDownload(runtime_.device(), bytesOf(data)), datagram.senderAddress(),
                       static_cast<quint16>(datagram.senderPort()));
    }
}

void UdpRuntime::finishDownload(DownloadStep step, const QHostAddress& sender, quint16 senderPort) {
    // The restart is reported before the kind is handled, so it is reported for a Drop step as
    // well.
    if (step.restarted) runtime_.downloadRestarted();
    switch (step.kind) {
        case DownloadStep::Kind::Drop:
            return;
        case DownloadStep::Kind::Reply:
            download_.writeDatagram(arrayOf(step.reply), sender, senderPort);
            return;
        case DownloadStep::Kind::Wait: {
            // The serve option stands in for the device's own wait, so that scripts need not sit it out.
            const int delay = runtime_.options().eraseDelayMs;
            // With delay 0 the continuation runs at once by recursion, so a chain of Wait steps
            // finishes within this call.
            if (delay == 0) {
                finishDownload(continueDownload(runtime_.device(), std::move(step.continuation)), sender,
                               senderPort);
                return;
            }
            // The erase wait must not stretch: three of them are most of a whole download's time.
            ++eraseWaits_;
            // The sender and continuation are captured by value because the lambda outlives this
            // call; with this as the context object, Qt drops the timer if the UdpRuntime is
            // destroyed first.
            QTimer::singleShot(delay, Qt::PreciseTimer, this,
                               [this, continuation = std::move(step.continuation), sender, senderPort] {
                                   // The count drops before continuing, so a further Wait from the
                                   // continuation counts again and the limit measures only the
                                   // timers that are pending.
                                   --eraseWaits_;
                                   finishDownload(continueDownload(runtime_.device(), continuation), sender,
                                                  senderPort);
                               });
            return;
        }
    }
}

void UdpRuntime::nameArrival() {
    while (name_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = name_.receiveDatagram();
        name_.writeDatagram(arrayOf(nameQueryReply(runtime_.device())), datagram.senderAddress(),
                            static_cast<quint16>(datagram.senderPort()));
        runtime_.recordVisit(visitorText(datagram.senderAddress()));
    }
}

void UdpRuntime::takeWaitingRamWrites() {
    // Only the first call after a wake reads the port; later calls in the same wake return,
    // because nothing sent before their request can still be waiting.
    if (oncePerWake_ && ramLookedSinceWake_) return;
    ramLookedSinceWake_ = true;
    // An unbound socket is skipped, and the flag is still set.
    if (ram_.state() == QAbstractSocket::BoundState) ramArrival();
}

void UdpRuntime::ramArrival() {
    while (ram_.hasPendingDatagrams()) {
        const QByteArray data = ram_.receiveDatagram().data();
        // Records are applied one datagram at a time in arrival order, so a later write to the
        // same address wins.
        applyRamWrites(runtime_.device(), bytesOf(data));
    }
}

void UdpRuntime::sendOutgoingDatagram() {
    const auto out = outgoingDatagram(runtime_.device());
    if (!out) return;
    const QHostAddress to(QString::fromStdString(out->address));
    // Address text that does not parse gives a null address, and that or port 0 means nothing is
    // sent.
    if (to.isNull() || out->port == 0) return;
    outgoing_.writeDatagram(arrayOf(out->bytes), to, out->port);
}

}  // namespace brindlecor::server
