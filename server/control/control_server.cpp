#include "server/control/control_server.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>

#include "common/text/ip_text.h"

namespace brindlecor::server {

namespace {

// A comment line now and then lets a client behind a quiet stream know that it is still open, and the
// server learn of one that went away.
constexpr int kKeepAliveMs = 15000;
constexpr std::string_view kKeepAlive = ": alive\n\n";

}  // namespace

ControlServer::ControlServer(DeviceBench& bench, std::string token, QObject* parent)
    : QObject(parent), bench_(bench), api_(bench, std::move(token)), connections_(sockets_, *this) {
    clock_.start();
    sweep_.setInterval(static_cast<int>(connections_.sweepIntervalMs()));
    connect(&sweep_, &QTimer::timeout, this, [this] { connections_.sweep(clock_.elapsed()); });
    keepAlive_.setInterval(kKeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] {
        connections_.publish(~0u, kKeepAlive);
        connections_.flush(clock_.elapsed());
    });
    flush_.setSingleShot(true);
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, [this] { connections_.flush(clock_.elapsed()); });
    if (sockets_.readinessDescriptor() >= 0) {
        readiness_ = std::make_unique<QSocketNotifier>(sockets_.readinessDescriptor(), QSocketNotifier::Read);
        connect(readiness_.get(), &QSocketNotifier::activated, this,
                [this] { connections_.serviceReadiness(clock_.elapsed()); });
    }
}

ControlServer::~ControlServer() {
    connections_.closeAll();
    connections_.stopAccepting();
    readiness_.reset();
}

std::optional<std::string> ControlServer::listen(const std::string& address, uint16_t port) {
    listener_ = std::make_unique<QTcpServer>();
    // Connections beyond the bound wait in the kernel, which holds them without a descriptor of ours, and
    // are taken in turn (the oldest silent one giving way), rather than having their connects dropped.
    listener_->setListenBacklogSize(1024);
    const auto failed = [&](const std::string& reason) {
        listener_.reset();
        return "cannot listen on " + address + ":" + std::to_string(port) +
               " for the control interface: " + reason;
    };
    if (!listener_->listen(QHostAddress(QString::fromStdString(address)), port))
        return failed(listener_->errorString().toStdString());
    // The server object opens the socket; the connections accept from it.
    listener_->pauseAccepting();
    if (!connections_.startAccepting(static_cast<int>(listener_->socketDescriptor())))
        return failed("no readiness set to watch it with");
    host_ = address;
    port_ = listener_->serverPort();
    api_.listenOn(host_, port_);
    sweep_.start();
    return std::nullopt;
}

std::string ControlServer::address() const {
    return "http://" + urlHost(host_) + ":" + std::to_string(port_);
}

void ControlServer::streamOpening() {
    // What happened before the stream opens goes to the streams open before it.
    bench_.deliver();
}

void ControlServer::streamsChanged() {
    const unsigned kinds = connections_.streamKinds();
    streamKinds_ = kinds;
    const unsigned wanted = (kinds & kAllBenchEvents) | ((kinds & kLiveReloadStream) ? kImageEvents : 0u);
    if (kinds == 0)
        keepAlive_.stop();
    else if (!keepAlive_.isActive())
        keepAlive_.start();
    if (wanted == subscribed_) return;
    subscribed_ = wanted;
    // The bench records only what some subscriber asks for: what no stream asks for costs the device nothing.
    if (wanted == 0)
        subscription_.end();
    else
        subscription_.start(wanted, [this](const BenchEvent& event) { tell(event); });
}

void ControlServer::tell(const BenchEvent& event) {
    const unsigned kind = benchEventKind(event);
    if (streamKinds_ & kind) connections_.publish(kind, eventStreamFrame(event));
    if (kind == kImageEvents) {
        const std::string frame = liveReloadFrame(event);
        if (!frame.empty()) connections_.publish(kLiveReloadStream, frame);
    }
    if (!flush_.isActive()) flush_.start();
}

}  // namespace brindlecor::server
