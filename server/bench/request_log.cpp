/*
 * Keeps a fixed ring of slots, allocated on the first record, into which record() copies the raw
 * visitor, request-line and response-start bytes; recordOf() turns a slot into a RequestRecord and
 * parses path and status only then. A request with a response to send stays incomplete until
 * sent() gives its byte count, and tell() informs the listener at the moment a slot turns
 * complete, in record() or in sent(). Every lookup compares the slot's number with the one asked
 * for, so an overwritten or only-counted number never reads another request's slot.
 */
#include "server/bench/request_log.h"

#include <algorithm>

namespace brindlecor::server {

std::string_view requestTarget(std::string_view request) {
    const size_t space = request.find(' ');
    // A CR or LF before the first space means the text is not a single request line;
    // "garbage\r\nGET /x" gives "".
    if (space == std::string_view::npos ||
        request.substr(0, space).find_first_of("\r\n") != std::string_view::npos)
        return {};
    // Cutting before the scan bounds both the work and the result: a 400-byte path gives its first
    // kLoggedPathSize bytes.
    const std::string_view target = request.substr(space + 1, kLoggedPathSize);
    // A loop, not find_first_of: that searches its set once for every character.
    size_t end = 0;
    while (end < target.size() && target[end] != ' ' && target[end] != '\r' && target[end] != '\n') ++end;
    return target.substr(0, end);
}

int responseStatus(std::string_view response) {
    // "HTTP/1.0 " and three digits.
    constexpr size_t kCodeAt = 9;
    // Index 8 must be the space after "HTTP/x.y", so "HTTP/1.0 200", 12 bytes, is the shortest
    // response accepted.
    if (!response.starts_with("HTTP/") || response.size() < kCodeAt + 3 || response[kCodeAt - 1] != ' ')
        return 0;
    int code = 0;
    for (size_t i = kCodeAt; i < kCodeAt + 3; ++i) {
        if (response[i] < '0' || response[i] > '9') return 0;
        code = code * 10 + (response[i] - '0');
    }
    return code;
}

uint64_t RequestLog::record(int64_t timeMs, std::string_view visitor, std::string_view request,
                            HttpAnswer answer, std::string_view response, bool responding) {
    const uint64_t number = next_++;
    // Allocated only here, so a log that is only counted never holds any slots.
    if (ring_.empty()) ring_.resize(kRequestLogSize);
    // Request 501 lands in the slot of request 1 and so forgets it.
    Slot& slot = ring_[(number - 1) % kRequestLogSize];
    slot.number = number;
    slot.timeMs = timeMs;
    // copy() stops at each buffer's size, so every length fits its narrow field.
    slot.visitorLength = static_cast<uint8_t>(visitor.copy(slot.visitor, sizeof slot.visitor));
    slot.requestLength = static_cast<uint16_t>(request.copy(slot.request, sizeof slot.request));
    slot.responseLength = static_cast<uint8_t>(response.copy(slot.response, sizeof slot.response));
    slot.answer = answer;
    slot.bytesSent = 0;
    slot.complete = !responding;
    if (slot.complete) tell(slot);
    return number;
}

RequestRecord RequestLog::recordOf(const Slot& slot) {
    RequestRecord r;
    r.number = slot.number;
    r.timeMs = slot.timeMs;
    r.visitor.assign(slot.visitor, slot.visitorLength);
    r.path.assign(requestTarget({slot.request, slot.requestLength}));
    r.answer = slot.answer;
    r.status = responseStatus({slot.response, slot.responseLength});
    r.bytesSent = slot.bytesSent;
    r.complete = slot.complete;
    if (r.answer == HttpAnswer::NotRequest)
        r.reason = ignoredRequestReason({slot.request, slot.requestLength});
    return r;
}

void RequestLog::tell(const Slot& slot) const {
    if (listener_) listener_(recordOf(slot));
}

RequestLog::Slot* RequestLog::find(uint64_t number) {
    // Zero, numbers not yet issued and numbers whose slot now holds another request all give
    // nullptr.
    if (number == 0 || number >= next_ || ring_.empty()) return nullptr;
    Slot& slot = ring_[(number - 1) % kRequestLogSize];
    return slot.number == number ? &slot : nullptr;
}

void RequestLog::sent(uint64_t number, uint64_t bytes) {
    Slot* slot = find(number);
    // Only the first sent() for a request counts; later calls, and calls for forgotten requests,
    // change nothing.
    if (!slot || slot->complete) return;
    slot->bytesSent = bytes;
    slot->complete = true;
    tell(*slot);
}

std::vector<RequestRecord> RequestLog::recordsFrom(uint64_t first) const {
    std::vector<RequestRecord> out;
    // With next_ at 603 and 602 requests recorded, oldest is 103; with fewer than kRequestLogSize
    // recorded it is 1.
    const uint64_t oldest = next_ - std::min<uint64_t>(total(), kRequestLogSize);
    // Counted requests (headless, unread) have no slot of their own.
    if (ring_.empty()) return out;
    for (uint64_t number = std::max(first, oldest); number < next_; ++number) {
        const Slot& slot = ring_[(number - 1) % kRequestLogSize];
        // Numbers that were only counted fail this check and are skipped.
        if (slot.number == number) out.push_back(recordOf(slot));
    }
    return out;
}

}  // namespace brindlecor::server
