// A subscription to the device bench's events that ends when its owner does (or when asked), so that a view
// that follows the device only while it is open cannot leave a subscriber behind.
#pragma once

#include <utility>

#include "server/bench/device_bench.h"

namespace brindlecor::server {

class BenchSubscription {
  public:
    explicit BenchSubscription(DeviceBench& bench) : bench_(bench) {}
    ~BenchSubscription() { end(); }
    BenchSubscription(const BenchSubscription&) = delete;
    BenchSubscription& operator=(const BenchSubscription&) = delete;

    // Subscribes for these kinds (BenchEventKinds), in place of what it subscribed for before.
    void start(unsigned kinds, DeviceBench::Subscriber subscriber) {
        end();
        id_ = bench_.subscribe(kinds, std::move(subscriber));
    }
    void end() {
        if (id_ != 0) bench_.unsubscribe(id_);
        id_ = 0;
    }
    bool active() const { return id_ != 0; }

  private:
    DeviceBench& bench_;
    int id_ = 0;
};

}  // namespace brindlecor::server
