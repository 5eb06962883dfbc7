// `serve --control-port`: the control interface on a port of its own. ControlConnections reads and judges
// each request and ControlApi answers it; the event streams are fed from one subscription to the device
// bench, whose events come in runs after the device has answered (DeviceBench::deliver), each message made
// once for every stream that asked for its kind. Nothing it does reaches the device's own ports.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/bench/bench_subscription.h"
#include "server/connections/epoll_sockets.h"
#include "server/control/control_api.h"
#include "server/control/control_connections.h"

class QSocketNotifier;
class QTcpServer;

namespace brindlecor::server {

class ControlServer : public QObject, private ControlHandler {
    Q_OBJECT

  public:
    ControlServer(DeviceBench& bench, std::string token, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on address (an IP address) and port (0: a free one); the reason when it cannot.
    std::optional<std::string> listen(const std::string& address, uint16_t port);
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", with the address listened on.
    std::string address() const;

  private:
    // ControlHandler: what the connections ask.
    std::optional<ControlAnswer> judge(const ControlRequest& head) override { return api_.judge(head); }
    ControlAnswer handle(const ControlRequest& request) override { return api_.handle(request); }
    void streamOpening() override;
    void streamsChanged() override;

    // An event of the bench, to the streams that asked for its kind.
    void tell(const BenchEvent& event);

    DeviceBench& bench_;
    ControlApi api_;
    BenchSubscription subscription_{bench_};
    unsigned subscribed_ = 0;
    // What the open streams ask for, as of the last open or close: each event is tested against it rather
    // than walking the connections again.
    unsigned streamKinds_ = 0;
    EpollSockets sockets_;
    ControlConnections connections_;
    std::unique_ptr<QTcpServer> listener_;
    std::unique_ptr<QSocketNotifier> readiness_;
    QElapsedTimer clock_;
    QTimer sweep_;
    QTimer keepAlive_;
    QTimer flush_;  // sends what the streams were given, once a run of events is told
    std::string host_;
    uint16_t port_ = 0;
};

}  // namespace brindlecor::server
