/*
 * Serves the emulated device's HTTP port. listen walks the nextListenAttempt sequence until the
 * QTcpServer binds, then pauses the server's own accepting and hands its socket to the connection
 * pool. The pool is driven by a QSocketNotifier on the epoll descriptor and by a periodic idle
 * sweep. The pool calls back visit, answer and sent: answer runs the before-request hook, lets the
 * responder answer from device memory and records the request. closeListener clears the address
 * and the listen result, so each listen starts from an empty result.
 */
#include "server/ports/http_runtime.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <algorithm>
#include <chrono>

#include "server/control/control_connections.h"
#include "server/ports/gzip_inflate.h"
#include "server/runtime/device_runtime.h"

namespace brindlecor::server {

// The steps are: a loopback failure ends the sequence; port 80 denied for privilege and not asked
// for moves to 8080 on the same address; a failure on every interface moves to loopback on the
// same port. For example, with no bind address, port 80 not given and every try denied, the
// sequence runs 80, then 8080, then loopback 8080, then ends.
std::optional<ListenAttempt> nextListenAttempt(const ListenAttempt& failed, bool deniedPrivilege,
                                               const ServeOptions& options) {
    if (failed.loopback) return std::nullopt;
    if (deniedPrivilege && failed.port == 80 && !options.httpPortGiven)
        return ListenAttempt{false, kUnprivilegedHttpPort};
    // A given bind address never falls back to loopback.
    if (options.bindAddress.empty()) return ListenAttempt{true, failed.port};
    return std::nullopt;
}

namespace {

// Different ignored requests said on stderr at most; a client that makes up paths is not followed further.
constexpr size_t kMostExplained = 1000;

// The cause of a refused listen in the words a user meets it in elsewhere.
std::string listenFailureText(QAbstractSocket::SocketError error, const QString& qtText) {
    // Three known errors get fixed wording; any other error uses Qt's text in lower case.
    switch (error) {
        case QAbstractSocket::SocketAccessError:
            return "permission denied";
        case QAbstractSocket::AddressInUseError:
            return "address in use";
        case QAbstractSocket::SocketAddressNotAvailableError:
            return "address not available";
        default:
            return qtText.toLower().toStdString();
    }
}

}  // namespace

// The idle sweep starts here, before any listen.
HttpRuntime::HttpRuntime(DeviceRuntime& runtime, QObject* parent)
    : QObject(parent),
      runtime_(runtime),
      responder_(runtime.options().pageHeadersOn()),
      pool_(sockets_, *this,
            {openConnectionBound(runtime.options().controlWanted() ? kControlDescriptors : 0),
             runtime.options().idleTimeoutMs}) {
    responder_.setRequirePasswords(runtime.options().requirePasswords);
    clock_.start();
    // The readiness notifier is created only when the epoll set has a descriptor; without one,
    // readiness is never serviced.
    if (sockets_.readinessDescriptor() >= 0) {
        readiness_ = std::make_unique<QSocketNotifier>(sockets_.readinessDescriptor(), QSocketNotifier::Read);
        connect(readiness_.get(), &QSocketNotifier::activated, this,
                [this] { pool_.serviceReadiness(clock_.elapsed()); });
    }
    idleSweep_.setInterval(static_cast<int>(pool_.sweepIntervalMs()));
    connect(&idleSweep_, &QTimer::timeout, this, [this] { pool_.sweep(clock_.elapsed()); });
    idleSweep_.start();
}

HttpRuntime::~HttpRuntime() {
    closeAll();
    readiness_.reset();
}

ListenResult HttpRuntime::listen() {
    if (!listener_) {
        listener_ = std::make_unique<QTcpServer>();
        // The backlog is set once, when the server object is first made.
        listener_->setListenBacklogSize(1024);
    }
    closeListener();
    const ServeOptions& options = runtime_.options();
    const bool anyAddress = options.bindAddress.empty();
    const QHostAddress wanted = anyAddress ? QHostAddress(QHostAddress::AnyIPv4)
                                           : QHostAddress(QString::fromStdString(options.bindAddress));
    // An address that does not parse returns the cleared result, with no failure text.
    if (wanted.isNull()) return listening_;
    std::optional<ListenAttempt> attempt = ListenAttempt{false, options.httpPort};
    while (attempt) {
        const QHostAddress address = attempt->loopback ? QHostAddress(QHostAddress::LocalHost) : wanted;
        if (listener_->listen(address, attempt->port)) break;
        const bool denied = listener_->serverError() == QAbstractSocket::SocketAccessError;
        // Only the first failure's port and reason are kept, so the user hears about the port they
        // configured.
        if (listening_.firstFailure.empty()) {
            listening_.firstFailedPort = attempt->port;
            listening_.firstFailure = listenFailureText(listener_->serverError(), listener_->errorString());
        }
        // The failed socket is closed before the next try.
        listener_->close();
        attempt = nextListenAttempt(*attempt, denied, options);
    }
    if (!attempt) return listening_;
    // The server object opens the socket; the connection pool accepts the connections.
    listener_->pauseAccepting();
    // If the pool refuses the descriptor, the socket is closed and listening_ stays cleared, so
    // the result is false.
    if (!pool_.startAccepting(static_cast<int>(listener_->socketDescriptor()))) {
        listener_->close();
        return listening_;
    }

    const quint16 port = listener_->serverPort();
    listening_.host = attempt->loopback ? ListenResult::Host::Loopback
                      : anyAddress      ? ListenResult::Host::Every
                                        : ListenResult::Host::Given;
    listening_.port = port;
    // Only the move to 8080 changes the port, since a loopback try keeps the port tried last.
    listening_.movedFromPrivileged = attempt->port != options.httpPort;
    const QString host = attempt->loopback                                    ? QStringLiteral("localhost")
                         : anyAddress                                         ? QStringLiteral("127.0.0.1")
                         : wanted.protocol() == QAbstractSocket::IPv6Protocol ? "[" + wanted.toString() + "]"
                                                                              : wanted.toString();
    address_ = "http://" + host + (port == 80 ? QString() : ":" + QString::number(port)) + "/";
    responder_.setPageHeaders(options.pageHeadersOnPort(port));
    return listening_;
}

void HttpRuntime::closeListener() {
    pool_.stopAccepting();
    if (listener_) listener_->close();
    address_.clear();
    listening_ = {};
}

void HttpRuntime::closeAll() {
    // Connections close before the listener.
    pool_.closeAll();
    closeListener();
}

void HttpRuntime::visit(std::string_view peer) {
    runtime_.recordVisit(peer);
}

HttpOutcome HttpRuntime::answer(ArrivedRequest& request) {
    // The hook runs first so that RAM writes which arrived on another socket land before this
    // answer is built.
    if (beforeRequest_) beforeRequest_();
    const HttpOutcome outcome = responder_.handle(runtime_.device(), request.bytes, request.response);
    // A request is recorded only once its outcome is final, not while it keeps waiting.
    if (outcome != HttpOutcome::KeepWaiting) request.record = record(request, outcome);
    return outcome;
}

void HttpRuntime::setPageScript(std::string script) {
    responder_.setPageScript(std::move(script));
    responder_.setInflater([](std::string_view member) { return gunzip(member); });
}

void HttpRuntime::explainIgnored(std::string_view request) {
    // At most 1000 distinct keys are kept. Past that, nothing more is reported.
    if (explained_.size() >= kMostExplained) return;
    std::string key = ignoredRequestKey(request);
    // Every handshake is one case, under the empty key.
    if (key.empty() && !isTlsHandshake(request)) return;
    // A key seen before is not reported again.
    if (!explained_.insert(std::move(key)).second) return;
    const std::string reason = ignoredRequestReason(request);
    if (!reason.empty()) ignoredReporter_(reason);
}

uint64_t HttpRuntime::record(const ArrivedRequest& request, HttpOutcome outcome) {
    const bool responding = outcome == HttpOutcome::Respond;
    // Only ignored requests that the responder judged not to be requests at all are explained, and
    // only when a reporter is set.
    if (ignoredReporter_ && outcome == HttpOutcome::Ignore &&
        responder_.lastAnswer() == HttpAnswer::NotRequest)
        explainIgnored(request.bytes);
    // Headless and unwatched, a request is only counted: the request path costs nothing more for the log.
    if (!requests_.wanted()) {
        requests_.count();
        return 0;
    }
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The response text is stored only when responding. The record number is returned only then,
    // so that sent() can add the bytes that went out.
    const uint64_t number =
        requests_.record(nowMs, request.peer, request.bytes, responder_.lastAnswer(),
                         responding ? std::string_view(request.response) : std::string_view(), responding);
    return responding ? number : 0;
}

void HttpRuntime::sent(uint64_t record, size_t bytes) {
    requests_.sent(record, bytes);
}

}  // namespace brindlecor::server
