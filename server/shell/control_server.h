// `serve --control-port`: the control interface on a port of its own, over Qt's HTTP server. It hands each
// request to ControlApi and writes its answer; an event stream stays open and gets one message per event
// until the client goes away. Nothing it does reaches the device's own ports.
#pragma once

#include <QAbstractHttpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/shell/control_api.h"

namespace brindlecor::server {

class ControlServer : public QAbstractHttpServer {
    Q_OBJECT

  public:
    ControlServer(DeviceBench& bench, std::string token, QObject* parent = nullptr);
    ~ControlServer() override;

    // Listens on address (an IP address) and port (0: a free one); the reason when it cannot.
    std::optional<std::string> listen(const std::string& address, uint16_t port);
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", with the address listened on.
    std::string address() const;

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    struct Stream {
        QPointer<QTcpSocket> socket;
        int subscription = 0;
    };
    void openStream(QTcpSocket* socket, const ControlAnswer& answer);
    void closeStream(QTcpSocket* socket);
    void keepStreamsAlive();

    DeviceBench& bench_;
    ControlApi api_;
    std::string host_;
    uint16_t port_ = 0;
    std::vector<Stream> streams_;
    QTimer keepAlive_;
};

}  // namespace brindlecor::server
