// What the device bench reports as it happens: object changes (with the old and the new value and the
// writer), visits, images opened, reloaded or downloaded, serial bytes and HTTP requests.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "server/bench/request_log.h"
#include "server/bench/serial_log.h"
#include "server/emulation/object_watch.h"

namespace brindlecor::server {

enum class ImageChange : uint8_t {
    Opened,      // an image file was opened
    Reloaded,    // the image file was read again (the Reload command, or --reload-on-change)
    Downloaded,  // a download ended with its restart: flash may hold another image now
};
// "opened", "reloaded", "downloaded".
const char* imageChangeName(ImageChange change);

struct VisitEvent {
    std::string visitor;
    int32_t accessCount = 0;
};

struct ImageEvent {
    ImageChange change = ImageChange::Opened;
    std::string path;              // of the image file; "" after a download
    bool stylesheetsOnly = false;  // only style sheets changed: a page may swap them in place
};

struct SerialEvent {
    SerialDirection direction = SerialDirection::Received;
    std::string bytes;
};

// ObjectChange: a value changed. RequestRecord: a request is complete (its bytes sent are final).
using BenchEvent = std::variant<ObjectChange, VisitEvent, ImageEvent, SerialEvent, RequestRecord>;

// The kinds a subscriber asks for, or-ed together.
enum BenchEventKinds : unsigned {
    kObjectEvents = 1u << 0,
    kVisitEvents = 1u << 1,
    kImageEvents = 1u << 2,
    kSerialEvents = 1u << 3,
    kRequestEvents = 1u << 4,
    kAllBenchEvents = (1u << 5) - 1,
};

// The kind of an event, as the kinds above.
unsigned benchEventKind(const BenchEvent& event);

}  // namespace brindlecor::server
