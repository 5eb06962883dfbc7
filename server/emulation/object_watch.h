// Change events for the objects of a device: while attached as the device's write observer, it compares
// each object's value after every writer with the value before and reports the ones that changed, with
// both values and the writer. A writer of many bytes (a form with a string) is one change per object.
// Bytes that belong to no object are not reported: the table names everything a site can show. A load or
// reset that brings a different table reports nothing: the old objects are gone, and the new ones are
// compared from then on (whoever loads an image says so).
// Nothing is compared while it is detached, and then the device's writers pay only for a pointer test.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "server/emulation/device.h"
#include "server/emulation/object_table.h"
#include "server/emulation/object_value.h"

namespace brindlecor::server {

struct ObjectChange {
    DeviceObject object;  // with its name, when it has one
    ObjectValue oldValue;
    ObjectValue newValue;
    WriteSource source = WriteSource::None;
};

class ObjectWatch : public WriteObserver {
  public:
    using ChangeSink = std::function<void(const ObjectChange&)>;
    // changed: each change, in table order for one writer.
    ObjectWatch(Device& device, ObjectTable& table, ChangeSink changed);
    ~ObjectWatch() override;
    ObjectWatch(const ObjectWatch&) = delete;
    ObjectWatch& operator=(const ObjectWatch&) = delete;

    // Takes the values as they are now as the ones to compare with, and observes the device's writes.
    void attach();
    void detach();
    bool attached() const { return device_.writeObserver() == this; }

    void written(const Device& device, WriteSource source) override;

  private:
    using Ram = std::array<uint8_t, image::kRamSize>;

    void takeBaseline();
    bool sameEntries() const;

    Device& device_;
    ObjectTable& table_;
    ChangeSink changed_;
    std::unique_ptr<Ram> before_;        // RAM as of the last call, where objects hold values
    std::vector<DeviceObject> entries_;  // the table the values before belong to
    uint64_t generation_ = 0;            // the device's table generation when they were taken
    std::vector<RamSpan> spans_;         // the bytes of every object, merged, in address order
};

}  // namespace brindlecor::server
