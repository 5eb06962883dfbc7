/*
 * Names image changes and maps each bench event to its kind bit, which subscriptions are matched
 * against.
 */
#include "server/bench/bench_events.h"

#include <iterator>

#include "common/text/enum_names.h"

namespace brindlecor::server {

const char* imageChangeName(ImageChange change) {
    return enumName<ImageChange::Downloaded>(change, {"opened", "reloaded", "downloaded"});
}

unsigned benchEventKind(const BenchEvent& event) {
    static constexpr unsigned kKinds[] = {kObjectEvents, kVisitEvents, kImageEvents, kSerialEvents,
                                          kRequestEvents};
    // One kind per variant alternative, in declaration order, because index() picks the entry.
    static_assert(std::variant_size_v<BenchEvent> == std::size(kKinds));
    return kKinds[event.index()];
}

}  // namespace brindlecor::server
