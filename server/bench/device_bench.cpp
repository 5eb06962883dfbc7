/*
 * Connects the device, its object table, an object watch and the request and serial logs to bench
 * subscribers. Every lookup refreshes the table first. Events come from the watch's callback, the
 * logs' listeners, visited and imageChanged. publish either tells them at once or queues them for
 * deliver when a wake is set. listenAsWanted keeps each source attached only while some
 * subscription wants its kind.
 */
#include "server/bench/device_bench.h"

#include <algorithm>

#include "common/format/image_reader.h"

namespace brindlecor::server {

const char* BenchObject::typeName() const {
    return image::typeName(object.typeCode());
}

DeviceBench::DeviceBench(Device& device, RequestLog& requests, SerialLog& serial)
    : device_(device),
      requests_(requests),
      serial_(serial),
      table_(device),
      watch_(device, table_, [this](const ObjectChange& change) { publish(change); }) {}

DeviceBench::~DeviceBench() {
    // Clearing the subscriptions before listenAsWanted leaves no kind wanted. That detaches the
    // watch and clears both logs' listeners, so none of them calls back into a destroyed bench.
    waiting_.clear();
    subscriptions_.clear();
    listenAsWanted();
}

BenchObject DeviceBench::withValue(const DeviceObject& object) const {
    return {object, readValue(device_, object)};
}

std::vector<BenchObject> DeviceBench::objects() {
    table_.refresh();
    std::vector<BenchObject> out;
    out.reserve(table_.objects().size());
    for (const DeviceObject& object : table_.objects()) out.push_back(withValue(object));
    return out;
}

std::optional<BenchObject> DeviceBench::object(std::string_view key) {
    table_.refresh();
    const DeviceObject* found = table_.find(key);
    if (!found) return std::nullopt;
    return withValue(*found);
}

DeviceBench::WriteResult DeviceBench::writeParsed(const DeviceObject* object, const ParsedValue& parsed) {
    WriteResult result;
    if (!object) {
        result.outcome = WriteResult::Outcome::UnknownObject;
        return result;
    }
    // A parse error becomes the refusal as it is. The write runs only without one, inside a
    // WriteScope that marks it as the bench's.
    std::optional<ValueError> error = parsed.error;
    if (!error) {
        Device::WriteScope scope(device_, WriteSource::Bench);
        error = writeValue(device_, *object, parsed.value);
    }
    if (error) {
        result.outcome = WriteResult::Outcome::Refused;
        result.error = std::move(error);
        return result;
    }
    // The value is read back after writing, so the result holds what the object now stores.
    result.object = withValue(*object);
    return result;
}

DeviceBench::WriteResult DeviceBench::write(std::string_view key, const ScalarValue& value) {
    table_.refresh();
    const DeviceObject* object = table_.find(key);
    return writeParsed(object, object ? parseValue(*object, value) : ParsedValue{});
}

DeviceBench::WriteResult DeviceBench::writeText(std::string_view key, std::string_view text) {
    table_.refresh();
    const DeviceObject* object = table_.find(key);
    return writeParsed(object, object ? parseValue(*object, text) : ParsedValue{});
}

DeviceBench::RamRead DeviceBench::readRam(uint32_t address, uint32_t length) const {
    RamRead read;
    if (length > kMaxRamRead) {
        read.error = "at most " + std::to_string(kMaxRamRead) + " bytes are read at a time";
    } else if (address >= image::kRamSize || length > image::kRamSize - address) {
        read.error = "RAM ends at 0xFFFF";
    } else {
        read.bytes.assign(device_.ram.begin() + address, device_.ram.begin() + address + length);
    }
    return read;
}

void DeviceBench::reset() {
    device_.reset();
}

std::vector<std::string> DeviceBench::attachNames(std::vector<SymbolObject> names) {
    return table_.attachNames(std::move(names));
}

const std::vector<std::string>& DeviceBench::nameDisagreements() {
    table_.refresh();
    return table_.disagreements();
}

int DeviceBench::subscribe(unsigned kinds, Subscriber subscriber) {
    const int id = nextId_++;
    // Masking drops bits outside the known kinds.
    subscriptions_.push_back({id, kinds & kAllBenchEvents, std::move(subscriber)});
    listenAsWanted();
    return id;
}

void DeviceBench::unsubscribe(int id) {
    // The subscription is marked rather than erased: kinds 0 matches no event in tell, and
    // dropEnded removes it once no call is under way.
    for (Subscription& s : subscriptions_)
        if (s.id == id) s.kinds = 0;
    dropEnded();
    listenAsWanted();
}

void DeviceBench::dropEnded() {
    if (publishing_ > 0) return;
    std::erase_if(subscriptions_, [](const Subscription& s) { return s.kinds == 0; });
}

void DeviceBench::listenAsWanted() {
    unsigned kinds = 0;
    for (const Subscription& s : subscriptions_) kinds |= s.kinds;
    wanted_ = kinds;
    // The watch changes only when its wanted state flips; the log listeners are set or cleared on
    // every call.
    if ((kinds & kObjectEvents) && !watch_.attached()) watch_.attach();
    if (!(kinds & kObjectEvents) && watch_.attached()) watch_.detach();
    if (kinds & kRequestEvents)
        requests_.setListener([this](const RequestRecord& record) { publish(record); });
    else
        requests_.setListener({});
    if (kinds & kSerialEvents)
        serial_.setListener([this](SerialDirection direction, std::string_view bytes) {
            publish(SerialEvent{direction, std::string(bytes)});
        });
    else
        serial_.setListener({});
}

void DeviceBench::visited(std::string_view visitor, int32_t accessCount) {
    if (wanted_ & kVisitEvents) publish(VisitEvent{std::string(visitor), accessCount});
}

void DeviceBench::imageChanged(ImageChange change, const std::string& path, bool stylesheetsOnly) {
    if (!(wanted_ & kImageEvents)) return;
    publish(ImageEvent{change, path, stylesheetsOnly});
    // An image is opened, reloaded or downloaded seldom, and its subscribers (the names of its objects)
    // act on it before anything else is asked of the device.
    deliver();
}

void DeviceBench::setWake(std::function<void()> wake) {
    wake_ = std::move(wake);
}

void DeviceBench::publish(BenchEvent event) {
    if (!wake_) {
        tell(event);
        return;
    }
    // A full queue drops its oldest event, so the newest kMaxWaitingEvents remain.
    if (waiting_.size() >= kMaxWaitingEvents) waiting_.pop_front();
    waiting_.push_back(std::move(event));
    // Only the first event of a run calls wake; woken_ stays set until deliver starts.
    if (!woken_) {
        woken_ = true;
        wake_();
    }
}

void DeviceBench::deliver() {
    woken_ = false;
    // A subscriber whose call leads here again leaves the rest to the call under way.
    if (delivering_) return;
    delivering_ = true;
    while (!waiting_.empty()) {
        // The event is moved out before popping, so a subscriber may publish during tell; the loop
        // then delivers those events too.
        const BenchEvent event = std::move(waiting_.front());
        waiting_.pop_front();
        tell(event);
    }
    delivering_ = false;
}

void DeviceBench::tell(const BenchEvent& event) {
    const unsigned kind = benchEventKind(event);
    // Up to the subscribers there are now: one may subscribe or unsubscribe while it is told; those that
    // end are removed once every call is done.
    ++publishing_;
    // The count is taken beforehand, so subscriptions added during a call are not told this event.
    // Indexing stays valid while the deque grows at its back.
    const size_t count = subscriptions_.size();
    for (size_t i = 0; i < count; ++i)
        if (subscriptions_[i].kinds & kind) subscriptions_[i].call(event);
    --publishing_;
    dropEnded();
}

}  // namespace brindlecor::server
