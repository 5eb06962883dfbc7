/*
 * Serves the control interface over Qt's HTTP server. Each request is turned into a ControlRequest
 * and answered by ControlApi. A plain answer goes back as JSON through a responder. A stream
 * answer gets a hand-written event-stream head and a bench subscription that writes one frame per
 * event to the socket. Open streams live in streams_ until their socket disconnects or is
 * destroyed. While any are open, the keep-alive timer writes a comment line to each.
 */
#include "server/shell/control_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "common/ip_text.h"

namespace brindlecor::server {

namespace {

// A comment line now and then lets a client behind a quiet stream know that it is still open, and the
// server learn of one that went away.
constexpr int kKeepAliveMs = 15000;
// A client that does not read its stream is dropped before what waits for it grows past this.
constexpr qint64 kMaxStreamBacklog = 4 << 20;

// Methods outside the listed seven reach ControlApi as "OTHER".
std::string methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        default:
            return "OTHER";
    }
}

// Header names are matched case-insensitively. For a repeated header, the last value wins. A
// negative or non-numeric Content-Length gives 0, since toLongLong returns 0 when it fails.
ControlRequest controlRequest(const QHttpServerRequest& request) {
    ControlRequest out;
    out.method = methodName(request.method());
    out.path = request.url().path(QUrl::FullyDecoded).toStdString();
    for (const auto& [key, value] : request.query().queryItems(QUrl::FullyDecoded))
        out.query.emplace_back(key.toStdString(), value.toStdString());
    for (const auto& [key, value] : request.headers()) {
        const QByteArray name = key.toLower();
        if (name == "authorization") out.authorization = value.toStdString();
        if (name == "content-length")
            out.declaredLength = static_cast<size_t>(std::max(0LL, value.toLongLong()));
    }
    out.body = request.body().toStdString();
    return out;
}

}  // namespace

// The keep-alive timer is only set up here; openStream starts it with the first stream.
ControlServer::ControlServer(DeviceBench& bench, std::string token, QObject* parent)
    : QAbstractHttpServer(parent), bench_(bench), api_(bench, std::move(token)) {
    keepAlive_.setInterval(kKeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, [this] { keepStreamsAlive(); });
}

// Each remaining subscription is withdrawn so that the bench no longer calls a callback that
// captured this object.
ControlServer::~ControlServer() {
    for (const Stream& s : streams_) bench_.unsubscribe(s.subscription);
}

// On failure the QTcpServer is deleted and nothing is bound. On success port_ holds the port
// actually bound, so a request for port 0 records the free port chosen.
std::optional<std::string> ControlServer::listen(const std::string& address, uint16_t port) {
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress(QString::fromStdString(address)), port)) {
        std::string reason = server->errorString().toStdString();
        delete server;
        return "cannot listen on " + address + ":" + std::to_string(port) +
               " for the control interface: " + reason;
    }
    host_ = address;
    port_ = server->serverPort();
    bind(server);
    return std::nullopt;
}

std::string ControlServer::address() const {
    return "http://" + urlHost(host_) + ":" + std::to_string(port_);
}

// The answer's status number is used as the HTTP status as it stands. Every request is reported as
// handled.
bool ControlServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const ControlAnswer answer = api_.handle(controlRequest(request));
    if (answer.stream) {
        openStream(socket, answer);
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);

    const QByteArray body = QByteArray::fromStdString(answer.body);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
    const QByteArray json = "application/json";
    // ControlApi adds at most one header of its own.
    if (answer.headers.empty()) {
        responder.write(body, {{"Content-Type", json}}, status);
    } else {
        const auto& [name, value] = answer.headers.front();
        responder.write(
            body,
            {{"Content-Type", json}, {QByteArray::fromStdString(name), QByteArray::fromStdString(value)}},
            status);
    }
    // Qt's server keeps every connection open; a client that asks for the end gets it after the answer.
    for (const auto& [name, value] : request.headers())
        if (name.toLower() == "connection" && value.trimmed().toLower() == "close")
            socket->disconnectFromHost();
    return true;
}

void ControlServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket)
        .write(QByteArray(R"({"error":"no such resource","reason":"not-found"})"),
               {{"Content-Type", "application/json"}}, QHttpServerResponder::StatusCode::NotFound);
}

// The head is written directly to the socket rather than through a responder, and it has no
// Content-Length. The body is therefore the open-ended stream of frames that follows.
void ControlServer::openStream(QTcpSocket* socket, const ControlAnswer& answer) {
    QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: "
        "keep-alive\r\n";
    for (const auto& [name, value] : answer.headers)
        head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    // The subscription is in place before the client sees the stream open: nothing after that is missed.
    const QPointer<QTcpSocket> guarded(socket);
    const bool liveReload = answer.liveReload;
    // The callback holds a guarded pointer, because an event can come after the socket is gone. A
    // client with more than 4 MiB (4 << 20 = 4194304 bytes) still unwritten is aborted rather than
    // sent more. A frame that formats to empty is skipped.
    const int id = bench_.subscribe(answer.kinds, [this, guarded, liveReload](const BenchEvent& event) {
        if (!guarded) return;
        if (guarded->bytesToWrite() > kMaxStreamBacklog) {
            guarded->abort();
            return;
        }
        const std::string frame = liveReload ? liveReloadFrame(event) : eventStreamFrame(event);
        if (!frame.empty()) guarded->write(QByteArray::fromStdString(frame));
    });
    streams_.push_back({guarded, id});
    // The empty line ends the head, and ": open" is a comment event that lets the client see the
    // stream is live.
    socket->write(head + "\r\n: open\n\n");
    // Both signals lead to closeStream. Whichever comes second finds nothing left to remove.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closeStream(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { closeStream(socket); });
    if (!keepAlive_.isActive()) keepAlive_.start();
}

// Matching streams, and any whose socket is already gone, are unsubscribed and marked with
// subscription 0. They are then erased in one pass.
void ControlServer::closeStream(QTcpSocket* socket) {
    for (Stream& s : streams_)
        if (s.socket == socket || !s.socket) {
            bench_.unsubscribe(s.subscription);
            s.subscription = 0;
        }
    std::erase_if(streams_, [](const Stream& s) { return s.subscription == 0; });
    if (streams_.empty()) keepAlive_.stop();
}

// Writing to a peer that has gone away is what brings its disconnect and so its closeStream.
void ControlServer::keepStreamsAlive() {
    for (const Stream& s : streams_)
        if (s.socket) s.socket->write(": alive\n\n");
}

}  // namespace brindlecor::server
