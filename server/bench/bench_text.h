// How the objects panel words what the bench holds, without Qt: an object's address, whether it matches the
// panel's filter, what a request was answered, and the lines of the serial dump (offset, hexadecimal and
// text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/bench/device_bench.h"
#include "server/bench/request_log.h"

namespace brindlecor::server {

// "0x0040" for an object in RAM; "bit 5" for a Bit object, whose address is its bit number.
std::string objectAddressText(const DeviceObject& object);

// True when the filter, ignoring case, is part of the object's name, hash key, type or address text; an
// empty filter (or one of blanks only) matches every object.
bool objectMatches(const BenchObject& object, std::string_view filter);

// What a request was answered: "page", and the status code when a status line went out: "not found (404)".
std::string requestAnswerText(const RequestRecord& record);

// Bytes in a dump line.
constexpr size_t kDumpLineBytes = 16;

// One line of the serial dump for at most kDumpLineBytes bytes from this offset of the line's traffic:
// "00000010  48 69 0D 0A ...  Hi..", the hexadecimal column padded so that the text column stays in place;
// bytes outside the printable ASCII range show as "." in the text column.
std::string serialDumpLine(uint64_t offset, std::string_view bytes);

}  // namespace brindlecor::server
