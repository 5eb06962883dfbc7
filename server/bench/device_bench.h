// The device bench: what the objects panel and the control interface see of the emulated device and do to
// it, without knowing the image format or where anything lies in RAM. The objects of the loaded image with
// their names and live values; writing a value by name, through the RAM write operation, as the bench;
// raw RAM reads; the designed reset; names from a symbol file; the request and serial logs; and events as
// they happen. Standard C++: the shell's runtimes feed it, and it answers only through its own calls and
// its subscribers, so that attaching it changes nothing the device's own ports answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/bench/bench_events.h"
#include "server/bench/request_log.h"
#include "server/bench/serial_log.h"
#include "server/emulation/device.h"
#include "server/emulation/object_table.h"
#include "server/emulation/object_value.h"
#include "server/emulation/object_watch.h"

namespace brindlecor::server {

// An object and its value now.
struct BenchObject {
    DeviceObject object;
    ObjectValue value;

    // The name, or the hash as "0x1A2B3C4D" while the object has none.
    std::string key() const { return objectKey(object); }
    // "Bit", "Byte", "Integer", "Hex", "Long", "String"; "" for the type codes 5 and 6.
    const char* typeName() const;
    // As the panel shows it: a Hex object's as two hexadecimal digits, other numbers in decimal.
    std::string valueText() const { return server::valueText(object, value); }
};

// The most events recorded and not yet delivered (DeviceBench::setWake).
constexpr size_t kMaxWaitingEvents = 1 << 16;

// The most bytes one raw read of RAM takes: all of it.
constexpr uint32_t kMaxRamRead = image::kRamSize;

class DeviceBench {
  public:
    DeviceBench(Device& device, RequestLog& requests, SerialLog& serial);
    ~DeviceBench();
    DeviceBench(const DeviceBench&) = delete;
    DeviceBench& operator=(const DeviceBench&) = delete;

    // The objects of the image, in table order, with their values now.
    std::vector<BenchObject> objects();
    // The object a key names: its name, its hash key, or a name the device itself would look up.
    std::optional<BenchObject> object(std::string_view key);

    struct WriteResult {
        enum class Outcome {
            Written,        // `object` holds the value now (the object's own value, as read back)
            UnknownObject,  // no object has that key
            Refused,        // `error` says why; nothing was written
        };
        Outcome outcome = Outcome::Written;
        std::optional<BenchObject> object;
        std::optional<ValueError> error;
    };
    // Writes a value as the bench (source "bench"): from a JSON value, or from the text of an edit box.
    WriteResult write(std::string_view key, const ScalarValue& value);
    WriteResult writeText(std::string_view key, std::string_view text);

    struct RamRead {
        std::vector<uint8_t> bytes;
        std::string error;  // "" when it was read
        bool ok() const { return error.empty(); }
    };
    // length bytes of RAM from address, at most kMaxRamRead and not past the top of RAM.
    RamRead readRam(uint32_t address, uint32_t length) const;

    // The designed reset from the image in flash: initial values, device name, download password, serial
    // port and the reset registers. The changes it makes are reported with the source "reset".
    void reset();

    // Names for the objects from now on (a symbol file's); a line for each entry that disagrees with the
    // image and names nothing (ObjectTable::attachNames).
    std::vector<std::string> attachNames(std::vector<SymbolObject> names);
    const std::vector<std::string>& nameDisagreements();

    const RequestLog& requests() const { return requests_; }
    SerialLog& serial() { return serial_; }
    const SerialLog& serial() const { return serial_; }

    // Events of the kinds asked for (BenchEventKinds), on the thread that runs the device, in the order they
    // happened. Returns the number that unsubscribe takes; subscribing and unsubscribing inside a call are
    // fine.
    using Subscriber = std::function<void(const BenchEvent&)>;
    int subscribe(unsigned kinds, Subscriber subscriber);
    void unsubscribe(int id);

    // Without a wake, events are told as they happen. With one, the writer only records an event (in
    // constant time, however many subscribe) and wake is called at the first of a run of them; deliver()
    // then tells the subscribers all that was recorded, off the path of the device's requests. An image
    // event is told at once, after those recorded before it. At most kMaxWaitingEvents wait; beyond that
    // the oldest are dropped.
    void setWake(std::function<void()> wake);
    void deliver();

    // What the runtimes tell the bench.
    void visited(std::string_view visitor, int32_t accessCount);
    void imageChanged(ImageChange change, const std::string& path, bool stylesheetsOnly = false);

  private:
    struct Subscription {
        int id = 0;
        unsigned kinds = 0;
        Subscriber call;
    };

    BenchObject withValue(const DeviceObject& object) const;
    WriteResult writeParsed(const DeviceObject* object, const ParsedValue& parsed);
    // Removes the subscriptions that ended, unless a call is under way.
    void dropEnded();
    // Attaches the watch and the logs' listeners while somebody wants their events, and only then.
    void listenAsWanted();
    // Records the event, or tells it at once without a wake.
    void publish(BenchEvent event);
    void tell(const BenchEvent& event);

    Device& device_;
    RequestLog& requests_;
    SerialLog& serial_;
    ObjectTable table_;
    ObjectWatch watch_;
    // A deque: a subscription made during a call leaves the others where they are.
    std::deque<Subscription> subscriptions_;
    unsigned wanted_ = 0;  // the kinds some subscriber asks for
    int publishing_ = 0;   // calls under way: subscriptions that end meanwhile are removed after them
    int nextId_ = 1;
    std::function<void()> wake_;
    std::deque<BenchEvent> waiting_;  // recorded, not yet delivered
    bool woken_ = false;              // wake was called for the events waiting
    bool delivering_ = false;
};

}  // namespace brindlecor::server
