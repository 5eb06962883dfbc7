#include "server/runtime/visit_log.h"

#include <algorithm>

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
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s%d  %.*s\n", stamp_, accessCount_,
                                static_cast<int>(std::min<size_t>(visitor.size(), 64)), visitor.data());
    std::fwrite(line, 1, static_cast<size_t>(std::min<int>(n, sizeof line - 1)), out_);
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
