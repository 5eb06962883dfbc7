// The emulated device on the event loop: its memory and the image it serves, the visits to it and the
// 500 ms countdown. Its HTTP port, UDP services, serial line and window attach to it; the effects of RAM
// writes and resets go to every object registered for them, in the order of registration.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/bench/bench_events.h"
#include "server/emulation/device.h"
#include "server/emulation/image_difference.h"
#include "server/emulation/image_loader.h"
#include "server/runtime/serve_options.h"
#include "server/runtime/visit_log.h"

namespace brindlecor::server {

class DeviceRuntime : public QObject, public DeviceEffects {
    Q_OBJECT

  public:
    explicit DeviceRuntime(ServeOptions options, QObject* parent = nullptr);
    ~DeviceRuntime() override;

    Device& device() { return device_; }
    const Device& device() const { return device_; }
    const ServeOptions& options() const { return options_; }

    // Effects of RAM writes and resets go to every registered object, in the order of registration.
    void addEffects(DeviceEffects* effects);
    void removeEffects(DeviceEffects* effects);

    // Reads the image file into flash and resets the device; the error text when the file is missing,
    // unreadable or too big (the device is then unchanged).
    std::optional<std::string> openImage(const std::string& path);
    // Reads the last opened image again and resets; nothing happens without one, or when its file is gone.
    std::optional<std::string> reload();
    // A download's restart command reset the device from what it programmed.
    void downloadRestarted();

    // Hear of every visit, and of every image opened, reloaded or downloaded (the bench listens), a reload
    // with how the image differs from the one before; an empty function removes the listener.
    using VisitListener = std::function<void(std::string_view visitor, int32_t accessCount)>;
    using ImageListener =
        std::function<void(ImageChange change, const std::string& path, const ImageDifference* difference)>;
    void setVisitListener(VisitListener listener) { visitListener_ = std::move(listener); }
    void setImageListener(ImageListener listener) { imageListener_ = std::move(listener); }

    // A visit from this address (a connection request, or a datagram on the download or name port): updates
    // the last visitor and the access count and prints the visit line when printing is on.
    void recordVisit(std::string_view ip);
    const std::string& lastVisitor() const { return visits_.lastVisitor(); }
    int32_t accessCount() const { return visits_.accessCount(); }
    // "hh:mm:ss      N" for the latest visit.
    std::string accessCountText() const { return visits_.accessCountText(); }
    // One line per visit on stdout: the access count text, two spaces, the last visitor.
    void setPrintVisits(bool on) { visits_.setPrinting(on); }

    // DeviceEffects: forwarded to the registered objects.
    void serialOutput(uint8_t byte) override;
    void sendOutgoingDatagram() override;
    void resetSerialPort() override;

  signals:
    void visited();

  private:
    ServeOptions options_;
    Device device_;
    ImageLoader image_{device_};
    std::vector<DeviceEffects*> effects_;
    VisitLog visits_;
    QTimer countdown_;
    VisitListener visitListener_;
    ImageListener imageListener_;
};

}  // namespace brindlecor::server
