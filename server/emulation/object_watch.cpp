/*
 * Keeps its own copy of the device's RAM and, after each writer the device reports, compares the
 * table's object bytes against that copy, turning decoded values that differ into change events
 * for the sink. attach takes the baseline before registering as the write observer. written
 * refreshes the table only when the device's table generation moves, and it silently rebuilds the
 * baseline when the entries differ. The merged spans let one memcmp pass decide whether any object
 * byte moved before any value is decoded.
 */
#include "server/emulation/object_watch.h"

#include <algorithm>
#include <cstring>

namespace brindlecor::server {

ObjectWatch::ObjectWatch(Device& device, ObjectTable& table, ChangeSink changed)
    : device_(device), table_(table), changed_(std::move(changed)) {}

ObjectWatch::~ObjectWatch() {
    // detach clears the device's observer only while it still points at this watch, so destroying
    // a watch never removes another observer.
    detach();
}

void ObjectWatch::attach() {
    // The baseline has to exist before the first write can arrive, because written ignores every
    // call while before_ is empty.
    takeBaseline();
    device_.setWriteObserver(this);
}

void ObjectWatch::detach() {
    if (attached()) device_.setWriteObserver(nullptr);
    // With the copy gone, written returns at once, even if this watch were still registered.
    before_.reset();
}

void ObjectWatch::takeBaseline() {
    table_.refresh();
    entries_ = table_.objects();
    generation_ = device_.tableGeneration();
    // The copy is allocated once and reused by every later baseline.
    if (!before_) before_ = std::make_unique<Ram>();
    *before_ = device_.ram;
    std::vector<RamSpan> spans;
    for (const DeviceObject& object : entries_) {
        const RamSpan span = valueBytes(object);
        if (span.end > span.first) spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const RamSpan& a, const RamSpan& b) { return a.first < b.first; });
    spans_.clear();
    for (const RamSpan& span : spans) {
        // Spans that overlap or touch are joined, since end is exclusive: [0x10,0x11) and
        // [0x11,0x13) become [0x10,0x13).
        if (!spans_.empty() && span.first <= spans_.back().end)
            spans_.back().end = std::max(spans_.back().end, span.end);
        else
            spans_.push_back(span);
    }
}

bool ObjectWatch::sameEntries() const {
    const std::vector<DeviceObject>& now = table_.objects();
    // The tables match only when both lists have the same length and each pair matches by
    // sameEntry, in order.
    return std::equal(now.begin(), now.end(), entries_.begin(), entries_.end(),
                      [](const DeviceObject& a, const DeviceObject& b) { return a.sameEntry(b); });
}

void ObjectWatch::written(const Device& device, WriteSource source) {
    // Calls for another device, or made while no baseline exists, are ignored.
    if (&device != &device_ || !before_) return;
    // Only a load or a reset can bring other objects.
    if (device_.tableGeneration() != generation_) {
        table_.refresh();
        generation_ = device_.tableGeneration();
        // The same entries under a new generation still belong to the old baseline, so comparing
        // goes on. A different table is adopted without any report.
        if (!sameEntries()) {
            takeBaseline();
            return;
        }
    }
    const Ram& now = device_.ram;
    const bool anyChanged = std::any_of(spans_.begin(), spans_.end(), [&](const RamSpan& s) {
        return std::memcmp(&now[s.first], &(*before_)[s.first], s.end - s.first) != 0;
    });
    if (!anyChanged) return;
    std::vector<ObjectChange> changes;
    for (const DeviceObject& object : table_.objects()) {
        // A value is read from its own bytes only, so one whose bytes are as they were has not changed.
        const RamSpan span = valueBytes(object);
        if (std::memcmp(now.data() + span.first, before_->data() + span.first, span.end - span.first) == 0)
            continue;
        ObjectValue old = readValue(*before_, object);
        ObjectValue current = readValue(now, object);
        if (old != current) changes.push_back({object, std::move(old), std::move(current), source});
    }
    // Up to date before anyone hears of it: a receiver may write, and so come back here.
    for (const RamSpan& s : spans_) std::memcpy(&(*before_)[s.first], &now[s.first], s.end - s.first);
    for (const ObjectChange& change : changes)
        if (changed_) changed_(change);
}

}  // namespace brindlecor::server
