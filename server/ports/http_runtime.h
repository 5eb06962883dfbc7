// The emulated device's HTTP port on the event loop: the listener that the listen sequence finds, and the
// connection pool over one epoll set, swept for idle connections. Requests are answered from the device
// runtime's memory, and every accepted connection counts as a visit.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "server/bench/request_log.h"
#include "server/connections/connection_pool.h"
#include "server/connections/epoll_sockets.h"
#include "server/emulation/http_responder.h"
#include "server/runtime/serve_options.h"

class QSocketNotifier;
class QTcpServer;

namespace brindlecor::server {

class DeviceRuntime;

// The port listened on instead when the device's port 80 was not asked for and needs privileges we lack.
constexpr uint16_t kUnprivilegedHttpPort = 8080;

// One try of the listen sequence: on the configured address (every interface, or the one given), or on the
// loopback address.
struct ListenAttempt {
    bool loopback = false;
    uint16_t port = 0;
    bool operator==(const ListenAttempt&) const = default;
};

// The try after one that failed (deniedPrivilege: for lack of privilege), or nothing when the sequence gives
// up. The configured port on the configured address comes first; port 80 there, refused for lack of
// privilege and not asked for, is followed by 8080 there; then, when the configured address is every
// interface, the loopback address on the port tried last.
std::optional<ListenAttempt> nextListenAttempt(const ListenAttempt& failed, bool deniedPrivilege,
                                               const ServeOptions& options);

// Where the HTTP socket listens after the listen sequence.
struct ListenResult {
    enum class Host { None, Every, Given, Loopback };
    Host host = Host::None;  // None: no address could be listened on
    uint16_t port = 0;
    bool movedFromPrivileged = false;  // on kUnprivilegedHttpPort because port 80 was refused
    // Why the first port tried could not be listened on ("permission denied", "address in use"), and that
    // port; empty when the first attempt listened.
    std::string firstFailure;
    uint16_t firstFailedPort = 0;
    explicit operator bool() const { return host != Host::None; }
};

class HttpRuntime : public QObject, private ConnectionHandler {
    Q_OBJECT

  public:
    // Listens on the address and port of the device runtime's options once listen() is called.
    explicit HttpRuntime(DeviceRuntime& runtime, QObject* parent = nullptr);
    ~HttpRuntime() override;

    // Starts listening through the listen sequence (nextListenAttempt). Page headers in auto mode follow
    // the port it ends on.
    ListenResult listen();
    const ListenResult& listening() const { return listening_; }
    void closeListener();
    // Closes every connection, from the highest kept state down, and then the listening socket.
    void closeAll();
    // The address to open in a browser, e.g. "http://127.0.0.1:8080/"; empty when not listening.
    QString address() const { return address_; }

    // Called before each request is handled: the event loop serves ready sockets in no particular order, so
    // what arrived before the request on another socket (RAM write records) is taken first.
    void setBeforeRequest(std::function<void()> before) { beforeRequest_ = std::move(before); }
    // A script for every HTML answer that goes out with a header (HttpResponder::setPageScript), gzipped
    // pages inflated for it.
    void setPageScript(std::string script);
    // Hears once per method and path why a request was ignored (ignoredRequestReason): `serve` says it on
    // stderr. An empty function removes it.
    void setIgnoredReporter(std::function<void(const std::string&)> reporter) {
        ignoredReporter_ = std::move(reporter);
    }

    // The last requests and what they were answered.
    RequestLog& requests() { return requests_; }
    const RequestLog& requests() const { return requests_; }

  private:
    // ConnectionHandler: what the connection pool brings.
    void visit(std::string_view peer) override;
    HttpOutcome answer(ArrivedRequest& request) override;
    void sent(uint64_t record, size_t bytes) override;
    // Counts the request, and keeps it in the request log when anyone reads that; the record's number
    // when its response is to be followed until it has gone out, else 0.
    uint64_t record(const ArrivedRequest& request, HttpOutcome outcome);
    void explainIgnored(std::string_view request);

    DeviceRuntime& runtime_;
    HttpResponder responder_;
    std::unique_ptr<QTcpServer> listener_;
    EpollSockets sockets_;  // the readiness of the listener and every connection
    ConnectionPool pool_;
    std::unique_ptr<QSocketNotifier> readiness_;
    QTimer idleSweep_;
    QElapsedTimer clock_;
    std::function<void()> beforeRequest_;
    QString address_;
    ListenResult listening_;
    RequestLog requests_;
    std::function<void(const std::string&)> ignoredReporter_;
    std::unordered_set<std::string> explained_;  // the ignored requests said so far, by method and path
};

}  // namespace brindlecor::server
