/*
 * Runs the emulated device inside the Qt event loop. The runtime installs itself as the device's
 * effects and forwards each effect to the registered objects in order. A precise 500 ms timer
 * drives the device countdown. Visits are recorded with the current time, and pending visit output
 * is flushed just before the loop waits.
 */
#include "server/shell/device_runtime.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <ctime>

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
    // Flushing before waiting is turned on only when an event dispatcher exists to signal that the
    // loop is about to block.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        visits_.setFlushBeforeWaiting(true);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { visits_.flushPending(); });
    }
}

// The device is detached first, so no effect reaches the runtime while it is being destroyed.
DeviceRuntime::~DeviceRuntime() {
    device_.setEffects(nullptr);
    visits_.flushPending();
}

// Null pointers and objects already registered are ignored, so each object is called once per
// effect.
void DeviceRuntime::addEffects(DeviceEffects* effects) {
    if (effects && std::find(effects_.begin(), effects_.end(), effects) == effects_.end())
        effects_.push_back(effects);
}

// Removing an object that was never added changes nothing.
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

void DeviceRuntime::recordVisit(std::string_view ip) {
    visits_.record(ip, std::time(nullptr));
    emit visited();
}

}  // namespace brindlecor::server
