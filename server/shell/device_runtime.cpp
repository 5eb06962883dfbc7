#include "server/shell/device_runtime.h"

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <algorithm>
#include <ctime>

namespace brindlecor::server {

namespace {

constexpr int kCountdownPeriodMs = 500;

}  // namespace

std::optional<ListenAttempt> nextListenAttempt(const ListenAttempt& failed, bool deniedPrivilege,
                                               const ServeOptions& options) {
    if (failed.loopback) return std::nullopt;
    if (deniedPrivilege && failed.port == 80 && !options.httpPortGiven)
        return ListenAttempt{false, kUnprivilegedHttpPort};
    if (options.bindAddress.empty()) return ListenAttempt{true, failed.port};
    return std::nullopt;
}

DeviceRuntime::DeviceRuntime(ServeOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      responder_(options_.pageHeadersOn()),
      pool_(sockets_, *this, {openConnectionBound(), options_.idleTimeoutMs}) {
    responder_.setRequirePasswords(options_.requirePasswords);
    device_.setEffects(this);
    clock_.start();
    if (sockets_.readinessDescriptor() >= 0) {
        readiness_ = std::make_unique<QSocketNotifier>(sockets_.readinessDescriptor(), QSocketNotifier::Read);
        connect(readiness_.get(), &QSocketNotifier::activated, this,
                [this] { pool_.serviceReadiness(clock_.elapsed()); });
    }
    countdown_.setTimerType(Qt::PreciseTimer);
    countdown_.setInterval(kCountdownPeriodMs);
    connect(&countdown_, &QTimer::timeout, this, [this] { device_.countdownTick(); });
    countdown_.start();
    idleSweep_.setInterval(std::clamp(options_.idleTimeoutMs / 4, 100, 1000));
    connect(&idleSweep_, &QTimer::timeout, this, [this] { pool_.sweep(clock_.elapsed()); });
    idleSweep_.start();
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        visits_.setFlushBeforeWaiting(true);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { visits_.flushPending(); });
    }
}

DeviceRuntime::~DeviceRuntime() {
    device_.setEffects(nullptr);
    visits_.flushPending();
    closeAll();
    readiness_.reset();
}

void DeviceRuntime::addEffects(DeviceEffects* effects) {
    if (effects && std::find(effects_.begin(), effects_.end(), effects) == effects_.end())
        effects_.push_back(effects);
}

void DeviceRuntime::removeEffects(DeviceEffects* effects) {
    effects_.erase(std::remove(effects_.begin(), effects_.end(), effects), effects_.end());
}

void DeviceRuntime::serialOutput(uint8_t byte) {
    for (DeviceEffects* e : effects_) e->serialOutput(byte);
}

void DeviceRuntime::sendOutgoingDatagram() {
    for (DeviceEffects* e : effects_) e->sendOutgoingDatagram();
}

void DeviceRuntime::resetSerialPort() {
    for (DeviceEffects* e : effects_) e->resetSerialPort();
}

ListenResult DeviceRuntime::listen() {
    if (!listener_) {
        listener_ = std::make_unique<QTcpServer>();
        listener_->setListenBacklogSize(1024);
    }
    closeListener();
    const bool anyAddress = options_.bindAddress.empty();
    const QHostAddress wanted = anyAddress ? QHostAddress(QHostAddress::AnyIPv4)
                                           : QHostAddress(QString::fromStdString(options_.bindAddress));
    if (wanted.isNull()) return listening_;
    std::optional<ListenAttempt> attempt = ListenAttempt{false, options_.httpPort};
    while (attempt) {
        const QHostAddress address = attempt->loopback ? QHostAddress(QHostAddress::LocalHost) : wanted;
        if (listener_->listen(address, attempt->port)) break;
        const bool denied = listener_->serverError() == QAbstractSocket::SocketAccessError;
        listener_->close();
        attempt = nextListenAttempt(*attempt, denied, options_);
    }
    if (!attempt) return listening_;
    // The server object opens the socket; the connection pool accepts the connections.
    listener_->pauseAccepting();
    if (!pool_.startAccepting(static_cast<int>(listener_->socketDescriptor()))) {
        listener_->close();
        return listening_;
    }

    const quint16 port = listener_->serverPort();
    listening_.host = attempt->loopback ? ListenResult::Host::Loopback
                      : anyAddress      ? ListenResult::Host::Every
                                        : ListenResult::Host::Given;
    listening_.port = port;
    listening_.movedFromPrivileged = attempt->port != options_.httpPort;
    const QString host = attempt->loopback                                    ? QStringLiteral("localhost")
                         : anyAddress                                         ? QStringLiteral("127.0.0.1")
                         : wanted.protocol() == QAbstractSocket::IPv6Protocol ? "[" + wanted.toString() + "]"
                                                                              : wanted.toString();
    address_ = "http://" + host + (port == 80 ? QString() : ":" + QString::number(port)) + "/";
    responder_.setPageHeaders(options_.pageHeadersOnPort(port));
    return listening_;
}

void DeviceRuntime::closeListener() {
    pool_.stopAccepting();
    if (listener_) listener_->close();
    address_.clear();
    listening_ = {};
}

void DeviceRuntime::closeAll() {
    pool_.closeAll();
    closeListener();
}

uint16_t DeviceRuntime::httpPort() const {
    return listener_ ? listener_->serverPort() : 0;
}

void DeviceRuntime::recordVisit(const QString& ip) {
    const QByteArray text = ip.toLatin1();
    recordVisitText(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

void DeviceRuntime::recordVisitText(std::string_view ip) {
    visits_.record(ip, std::time(nullptr));
    emit visited();
}

HttpOutcome DeviceRuntime::handle(std::string_view request) {
    if (beforeRequest_) beforeRequest_();
    return responder_.handle(device_, request);
}

}  // namespace brindlecor::server
