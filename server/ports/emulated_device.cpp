#include "server/ports/emulated_device.h"

#include <cstdio>

#include "common/format/image_layout.h"
#include "common/format/stored_answer.h"

namespace brindlecor::server {

EmulatedDevice::EmulatedDevice(ServeOptions options)
    : runtime_(std::move(options)),
      http_(runtime_),
      serial_(runtime_.device()),
      udp_(runtime_),
      bench_(runtime_.device(), http_.requests(), serial_.log()),
      names_(bench_, runtime_.options().imagePath, runtime_.options().symbolsPath) {
    // The serial line's effects come first, then the UDP services'.
    runtime_.removeEffects(&udp_);
    runtime_.addEffects(&serial_.effects());
    runtime_.addEffects(&udp_);
    http_.setBeforeRequest([this] { udp_.takeWaitingRamWrites(); });
    runtime_.setVisitListener(
        [this](std::string_view visitor, int32_t accessCount) { bench_.visited(visitor, accessCount); });
    runtime_.setImageListener([this](ImageChange change, const std::string& path, const ImageDifference* d) {
        bench_.imageChanged(change, path, d && onlyStylesheets(*d));
    });
    names_.setReporter(
        [](const std::string& text) { std::fprintf(stderr, "brindlecorpc: %s\n", text.c_str()); });
    // Told a little later rather than at once: a visit comes with its connection, and telling it at once
    // would put the fan-out between the connection and its request.
    delivery_.setSingleShot(true);
    delivery_.setInterval(static_cast<int>(kEventRunMs));
    QObject::connect(&delivery_, &QTimer::timeout, [this] { bench_.deliver(); });
    bench_.setWake([this] {
        if (!delivery_.isActive()) delivery_.start();
    });
}

EmulatedDevice::~EmulatedDevice() {
    bench_.setWake({});
    runtime_.setVisitListener({});
    runtime_.setImageListener({});
    http_.setBeforeRequest({});
    runtime_.removeEffects(&serial_.effects());
}

bool EmulatedDevice::onlyStylesheets(const ImageDifference& difference) const {
    if (difference.beyondFiles || difference.files.empty()) return false;
    const Device& device = runtime_.device();
    for (const uint32_t hash : difference.files) {
        // A stored answer says its type; a file stored plainly is known by its name in the symbol file.
        const std::optional<LookupRecord> file = device.lookup(hash);
        const bool answerOfCss =
            file && !(file->flags & image::kObjectEntry) &&
            file->address + file->length <= device.flash.size() &&
            http::storedAnswerType(
                std::string_view(reinterpret_cast<const char*>(&device.flash[file->address]), file->length))
                .starts_with("text/css");
        if (!answerOfCss && !names_.namesStylesheet(hash)) return false;
    }
    return true;
}

EmulatedDevice::Opened EmulatedDevice::open(const std::string& path) {
    Opened opened;
    // A file that cannot be loaded leaves the device and its sockets as they were.
    if (auto error = runtime_.openImage(path)) {
        opened.outcome = Opened::Outcome::ImageRefused;
        opened.imageError = *error;
        return opened;
    }
    http_.closeListener();
    udp_.close();
    opened.listen = http_.listen();
    if (!opened.listen) {
        opened.outcome = Opened::Outcome::CannotListen;
        return opened;
    }
    if (auto error = udp_.bind()) opened.udpError = *error;
    return opened;
}

void EmulatedDevice::close() {
    http_.closeAll();
    udp_.close();
}

}  // namespace brindlecor::server
