#include "server/runtime/visit_log.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace brindlecor::server {

void VisitLog::record(std::string_view visitor, std::time_t now) {
    // A 32-bit count, as the device keeps it: it wraps rather than overflowing after 2^31 visits.
    accessCount_ = static_cast<int32_t>(static_cast<uint32_t>(accessCount_) + 1u);
    if (now != stampSecond_) {
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp_, sizeof stamp_, "%H:%M:%S      ", &local);
        stampSecond_ = now;
    }
    lastVisitor_.assign(visitor);
    if (!printing_) return;
    // Put together by hand: formatting it took a visit longer than its accept.
    char line[128];
    const size_t stampLength = std::strlen(stamp_);
    std::memcpy(line, stamp_, stampLength);
    char* at = std::to_chars(line + stampLength, line + 48, accessCount_).ptr;
    const size_t shown = std::min<size_t>(visitor.size(), 64);
    *at++ = ' ';
    *at++ = ' ';
    std::memcpy(at, visitor.data(), shown);
    at += shown;
    *at++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(at - line), out_);
    if (flushBeforeWaiting_)
        unflushed_ = true;
    else
        std::fflush(out_);
}

void VisitLog::flushNow() {
    std::fflush(out_);
    unflushed_ = false;
}

std::string VisitLog::accessCountText() const {
    if (accessCount_ == 0) return {};
    return stamp_ + std::to_string(accessCount_);
}

}  // namespace brindlecor::server
