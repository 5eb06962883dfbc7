#include "server/bench/bench_events.h"

#include <iterator>

namespace brindlecor::server {

const char* imageChangeName(ImageChange change) {
    switch (change) {
        case ImageChange::Opened:
            return "opened";
        case ImageChange::Reloaded:
            return "reloaded";
        case ImageChange::Downloaded:
            return "downloaded";
    }
    return "";
}

unsigned benchEventKind(const BenchEvent& event) {
    static constexpr unsigned kKinds[] = {kObjectEvents, kVisitEvents, kImageEvents, kSerialEvents,
                                          kRequestEvents};
    static_assert(std::variant_size_v<BenchEvent> == std::size(kKinds));
    return kKinds[event.index()];
}

}  // namespace brindlecor::server
