// The emulated device at run time: the device memory, the HTTP listener with its array of up to 255
// connection slots, the last visitor and access count, and the 500 ms countdown. The UDP services, the serial
// port and the window attach to it; their device effects are registered here and called in order.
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
#include <vector>

#include "server/emulation/device.h"
#include "server/emulation/http_responder.h"
#include "server/emulation/image_loader.h"
#include "server/shell/connection_pool.h"
#include "server/shell/epoll_sockets.h"
#include "server/shell/serve_options.h"
#include "server/shell/visit_log.h"

class QSocketNotifier;
class QTcpServer;

namespace brindlecor::server {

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
    explicit operator bool() const { return host != Host::None; }
};

class DeviceRuntime : public QObject, public DeviceEffects, private ConnectionHandler {
    Q_OBJECT

  public:
    explicit DeviceRuntime(ServeOptions options, QObject* parent = nullptr);
    ~DeviceRuntime() override;

    Device& device() { return device_; }
    const ServeOptions& options() const { return options_; }

    // Effects of RAM writes and resets go to every registered object, in the order of registration.
    void addEffects(DeviceEffects* effects);
    void removeEffects(DeviceEffects* effects);

    // Reads the image file into flash and resets the device; the error text when the file is missing,
    // unreadable or too big (the device is then unchanged).
    std::optional<std::string> openImage(const std::string& path) { return image_.open(path); }
    // Reads the last opened image again and resets; nothing happens without one, or when its file is gone.
    std::optional<std::string> reload() { return image_.reload(); }
    const std::string& imagePath() const { return image_.path(); }

    // Starts listening for HTTP through the listen sequence (nextListenAttempt). Page headers in auto mode
    // follow the port it ends on.
    ListenResult listen();
    const ListenResult& listening() const { return listening_; }
    void closeListener();
    // Closes the listening socket and every connection slot, from the highest down.
    void closeAll();
    // The address to open in a browser, e.g. "http://127.0.0.1:8080/"; empty when not listening.
    QString address() const { return address_; }
    uint16_t httpPort() const;

    // A visit from this address (a connection request, or a datagram on the download or name port): updates
    // the last visitor and the access count and prints the visit line when printing is on.
    void recordVisit(const QString& ip);
    QString lastVisitor() const { return QString::fromLatin1(visits_.lastVisitor()); }
    int32_t accessCount() const { return visits_.accessCount(); }
    // "hh:mm:ss      N" for the latest visit.
    QString accessCountText() const { return QString::fromLatin1(visits_.accessCountText()); }
    // One line per visit on stdout: the access count text, two spaces, the last visitor.
    void setPrintVisits(bool on) { visits_.setPrinting(on); }

    // Called before each request is handled: the event loop serves ready sockets in no particular order, so
    // what arrived before the request on another socket (RAM write records) is taken first.
    void setBeforeRequest(std::function<void()> before) { beforeRequest_ = std::move(before); }

    // DeviceEffects: forwarded to the registered objects.
    void serialOutput(uint8_t byte) override;
    void sendOutgoingDatagram() override;
    void resetSerialPort() override;

  signals:
    void visited();

  private:
    // ConnectionHandler: what the connection pool brings.
    void visit(std::string_view peer) override { recordVisitText(peer); }

    void recordVisitText(std::string_view ip);
    HttpOutcome handle(std::string_view request) override;
    std::string_view response() const override { return responder_.response(); }

    ServeOptions options_;
    Device device_;
    HttpResponder responder_;
    std::vector<DeviceEffects*> effects_;
    ImageLoader image_{device_};

    std::unique_ptr<QTcpServer> listener_;
    EpollSockets sockets_;  // the readiness of the listener and every connection
    ConnectionPool pool_;
    std::unique_ptr<QSocketNotifier> readiness_;
    std::function<void()> beforeRequest_;
    QString address_;
    ListenResult listening_;

    VisitLog visits_;

    QTimer countdown_;
    QTimer idleSweep_;
    QElapsedTimer clock_;
};

}  // namespace brindlecor::server
