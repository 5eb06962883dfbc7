// The emulated device with all its sockets and its serial line, as `brindlecorpc serve` and the window both
// run it: opening an image loads it and resets the device, then listens for HTTP and binds the UDP services.
// Its bench (objects, values, logs and events) is always there, and costs the ports nothing until somebody
// subscribes to its events; then a request only records them, and they are told to the subscribers in
// runs, kEventRunMs after the first of each, from the event loop once the device has answered.
#pragma once

#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>

#include "server/bench/device_bench.h"
#include "server/bench/symbol_names.h"
#include "server/ports/http_runtime.h"
#include "server/ports/serial_runtime.h"
#include "server/ports/udp_runtime.h"
#include "server/runtime/device_runtime.h"
#include "server/runtime/serve_options.h"

namespace brindlecor::server {

// How long events wait to be told to the bench's subscribers, so that the fan-out to them comes in runs,
// after the requests that made them, and costs the device's requests the same however many subscribe.
constexpr int64_t kEventRunMs = 5;

class EmulatedDevice {
  public:
    explicit EmulatedDevice(ServeOptions options);
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    struct Opened {
        enum class Outcome {
            Serving,       // listening for HTTP; the UDP services are bound as far as they could be
            ImageRefused,  // the file is missing, unreadable or too big: nothing has changed
            CannotListen,  // the image is loaded but no address could be listened on; no UDP socket is bound
        };
        Outcome outcome = Outcome::Serving;
        std::string imageError;  // with ImageRefused
        ListenResult listen;
        std::string udpError;  // the UDP ports that could not be bound, when some could not
    };

    // Loads the image and resets the device, closes the HTTP listener and the UDP sockets, listens again and
    // binds the UDP services.
    Opened open(const std::string& path);
    // Reads the open image again and resets; nothing happens without one or when its file is gone. The
    // error text when the file cannot be loaded now (the device is then unchanged).
    std::optional<std::string> reload() { return runtime_.reload(); }
    // Closes every socket: the connections from the highest down, the listener, the UDP services.
    void close();

    DeviceRuntime& runtime() { return runtime_; }
    const DeviceRuntime& runtime() const { return runtime_; }
    HttpRuntime& http() { return http_; }
    const HttpRuntime& http() const { return http_; }
    SerialRuntime& serial() { return serial_; }
    DeviceBench& bench() { return bench_; }
    // The names of the objects, from the symbol file given or the one beside the image.
    SymbolNames& names() { return names_; }

  private:
    // Every file that changed is a style sheet, and nothing else did: pages may swap their style sheets
    // instead of reloading.
    bool onlyStylesheets(const ImageDifference& difference) const;

    DeviceRuntime runtime_;
    HttpRuntime http_;
    SerialRuntime serial_;
    UdpRuntime udp_;
    DeviceBench bench_;
    SymbolNames names_;
    QTimer delivery_;
};

}  // namespace brindlecor::server
