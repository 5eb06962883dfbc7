// The serial dump drawn piece by piece reads as the dump of the same bytes drawn at once, whatever the
// pieces, and starts over from what the log keeps once it fell behind.
#include "server/window/serial_dump_view.h"

#include <gtest/gtest.h>

#include <string>

#include "server/bench/bench_text.h"

namespace brindlecor::server {
namespace {

// The dump of bytes whose first one is byte `first` of the way's traffic.
QString dumpOf(const std::string& bytes, uint64_t first) {
    QStringList lines;
    for (size_t at = 0; at < bytes.size(); at += kDumpLineBytes)
        lines << QString::fromLatin1(
            serialDumpLine(first + at, std::string_view(bytes).substr(at, kDumpLineBytes)));
    return lines.join('\n');
}

std::string bytesFrom(size_t start, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += static_cast<char>((start + i) * 7 % 256);
    return out;
}

TEST(SerialDump, PiecesReadAsTheWholeAndAFullLogStartsOver) {
    SerialLog log;
    log.record(SerialDirection::Sent, "before");
    SerialDumpView view(log, SerialDirection::Sent);
    EXPECT_EQ(view.toPlainText(), dumpOf("before", 0)) << "what the log held when the view was made";
    view.clearShown();
    EXPECT_EQ(view.toPlainText(), "");

    std::string traffic;
    for (size_t piece : {1, 3, 12, 1, 15, 16, 17, 40, 2}) {
        const std::string bytes = bytesFrom(traffic.size(), piece);
        log.record(SerialDirection::Sent, bytes);
        log.record(SerialDirection::Received, "x");
        traffic += bytes;
        view.catchUp();
        ASSERT_EQ(view.toPlainText(), dumpOf(traffic, 6)) << "after a piece of " << piece;
    }

    const std::string flood = bytesFrom(0, kSerialLogSize + 5);
    log.record(SerialDirection::Sent, flood);
    view.catchUp();
    const uint64_t total = log.total(SerialDirection::Sent);
    EXPECT_EQ(view.toPlainText(), dumpOf(log.bytes(SerialDirection::Sent), total - kSerialLogSize));
    EXPECT_EQ(view.document()->blockCount(), static_cast<int>(kSerialLogSize / kDumpLineBytes));
}

}  // namespace
}  // namespace brindlecor::server
