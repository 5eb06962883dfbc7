/*
 * Owns the emulated device and is its only effects sink: serial output, outgoing datagram and
 * serial reset requests are forwarded to each registered effects object in registration order. It
 * also ticks the device's countdown on a timer, opens and reloads the image and tells an image
 * listener what changed, and records visitors, flushing the pending visits before the event loop
 * waits.
 */
#include "server/runtime/device_runtime.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <ctime>
#include <span>
#include <vector>

#include "common/format/image_layout.h"

namespace brindlecor::server {

namespace {

constexpr int kCountdownPeriodMs = 500;

}  // namespace

DeviceRuntime::DeviceRuntime(ServeOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    device_.setEffects(this);
    countdown_.setTimerType(Qt::PreciseTimer);
    countdown_.setInterval(kCountdownPeriodMs);
    connect(&countdown_, &QTimer::timeout, this, [this] { device_.countdownTick(); });
    countdown_.start();
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        // Visits are flushed in batches each time the loop is about to block; the destructor
        // flushes whatever is left.
        visits_.setFlushBeforeWaiting(true);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { visits_.flushPending(); });
    }
}

DeviceRuntime::~DeviceRuntime() {
    // Detaching first stops the device from calling into a runtime that is being destroyed.
    device_.setEffects(nullptr);
    visits_.flushPending();
}

void DeviceRuntime::addEffects(DeviceEffects* effects) {
    // Null and duplicate pointers are ignored, so each object receives each effect once.
    if (effects && std::find(effects_.begin(), effects_.end(), effects) == effects_.end())
        effects_.push_back(effects);
}

void DeviceRuntime::removeEffects(DeviceEffects* effects) {
    effects_.erase(std::remove(effects_.begin(), effects_.end(), effects), effects_.end());
}

void DeviceRuntime::serialOutput(uint8_t byte) {
    for (DeviceEffects* e : effects_) e->serialOutput(byte);
}

void DeviceRuntime::sendOutgoingDatagram() {
    for (DeviceEffects* e : effects_) e->sendOutgoingDatagram();
}

void DeviceRuntime::resetSerialPort() {
    for (DeviceEffects* e : effects_) e->resetSerialPort();
}

std::optional<std::string> DeviceRuntime::openImage(const std::string& path) {
    auto error = image_.open(path);
    if (!error && imageListener_) imageListener_(ImageChange::Opened, image_.path(), nullptr);
    return error;
}

std::optional<std::string> DeviceRuntime::reload() {
    // Without an image, or with its file gone, nothing is loaded, and nothing is said.
    const uint64_t generation = device_.tableGeneration();
    // The span views device_.flash from kImageBase onwards, so after the reload it shows the new
    // contents, which are compared with the copy in before.
    const auto image = std::span<const uint8_t>(device_.flash).subspan(image::kImageBase);
    // The copy is made only when a listener will receive the difference.
    const std::vector<uint8_t> before =
        imageListener_ ? std::vector<uint8_t>(image.begin(), image.end()) : std::vector<uint8_t>();
    auto error = image_.reload();
    // The listener is told only when the reload returns no error and the device's table generation
    // has changed.
    if (!error && device_.tableGeneration() != generation && imageListener_) {
        const ImageDifference difference = imageDifference(before, image);
        imageListener_(ImageChange::Reloaded, image_.path(), &difference);
    }
    return error;
}

void DeviceRuntime::downloadRestarted() {
    if (imageListener_) imageListener_(ImageChange::Downloaded, std::string(), nullptr);
}

void DeviceRuntime::recordVisit(std::string_view ip) {
    visits_.record(ip, std::time(nullptr));
    if (visitListener_) visitListener_(visits_.lastVisitor(), visits_.accessCount());
    emit visited();
}

}  // namespace brindlecor::server
