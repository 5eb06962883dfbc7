/*
 * Turns bench data into panel text: an object's address, a case-insensitive filter over its name,
 * hash key, type and address, a request's answer, and hex-dump lines of serial traffic.
 */
#include "server/bench/bench_text.h"

#include <algorithm>
#include <cstdio>

#include "common/format/image_layout.h"
#include "common/text/text.h"

namespace brindlecor::server {

std::string objectAddressText(const DeviceObject& object) {
    if (object.typeCode() == image::kTypeBit) return "bit " + std::to_string(object.address);
    return brindlecor::prefixedHex(object.address, 4);
}

namespace {

// Substring search through std::search with a comparator that lowers both characters.
bool containsNoCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lowerChar(a) == lowerChar(b); }) != text.end();
}

}  // namespace

bool objectMatches(const BenchObject& object, std::string_view filter) {
    // Trimming first lets " temp " match as "temp" and makes a blank-only filter count as empty.
    filter = trimBlanks(filter);
    if (filter.empty()) return true;
    return containsNoCase(object.object.name, filter) ||
           containsNoCase(hashKey(object.object.hash), filter) || containsNoCase(object.typeName(), filter) ||
           containsNoCase(objectAddressText(object.object), filter);
}

std::string requestAnswerText(const RequestRecord& record) {
    std::string text = httpAnswerName(record.answer);
    // A status of 0 means no status line went out, so only the answer's name is shown.
    if (record.status != 0) text += " (" + std::to_string(record.status) + ")";
    return text;
}

std::string serialDumpLine(uint64_t offset, std::string_view bytes) {
    bytes = bytes.substr(0, kDumpLineBytes);
    char head[24];
    std::snprintf(head, sizeof head, "%08llX ", static_cast<unsigned long long>(offset));
    std::string line = head;
    std::string text;
    for (char c : bytes) {
        line += ' ';
        line += twoHexDigits(static_cast<uint8_t>(c));
        text += c >= 0x20 && c < 0x7F ? c : '.';
    }
    // Three columns for each missing byte plus the two-space gap: six bytes give 3 * 10 + 2 = 32
    // spaces, so the text column stays aligned.
    line.append(3 * (kDumpLineBytes - bytes.size()) + 2, ' ');
    return line + text;
}

}  // namespace brindlecor::server
