/*
 * Records in both directions through a listener, then checks the received side across a wrap and
 * an oversized record, and checks the totals and clear().
 */
#include "server/bench/serial_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlecor::server {
namespace {

TEST(SerialLog, KeepsTheLast64KiBEachWayAndCountsEveryByte) {
    SerialLog log;
    std::string told;
    log.setListener([&](SerialDirection d, std::string_view bytes) {
        told += (d == SerialDirection::Received ? "<" : ">") + std::string(bytes);
    });
    log.record(SerialDirection::Received, "\x10");
    log.record(SerialDirection::Sent, "\x80");
    EXPECT_EQ(told, "<\x10>\x80");

    // A wrap in the middle of a record, and a record longer than all that is kept.
    std::string stream;
    // 1 + 65533 bytes leave room for 2, so the 7-byte chunk wraps after 2 and the 10 bytes
    // overwrite from there; each byte's letter follows from its place in the stream, which makes
    // the kept order checkable.
    for (size_t n : {kSerialLogSize - 3, size_t{7}, size_t{10}}) {
        std::string chunk(n, '\0');
        for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>('a' + (stream.size() + i) % 26);
        stream += chunk;
        log.record(SerialDirection::Received, chunk);
    }
    const std::string received = "\x10" + stream;
    EXPECT_EQ(log.bytes(SerialDirection::Received), received.substr(received.size() - kSerialLogSize));
    const std::string huge(kSerialLogSize + 5, 'z');
    // 65542 bytes: only the last kSerialLogSize, all 'z', are kept, while the 'x' and 5 z's are
    // forgotten but still counted.
    log.record(SerialDirection::Received, std::string("x") + huge);
    EXPECT_EQ(log.bytes(SerialDirection::Received), std::string(kSerialLogSize, 'z'));
    EXPECT_EQ(log.total(SerialDirection::Received), received.size() + huge.size() + 1);
    EXPECT_EQ(log.bytes(SerialDirection::Sent), "\x80") << "each way on its own";

    log.undelivered(1);
    log.clear();
    EXPECT_EQ(log.bytes(SerialDirection::Received), "");
    EXPECT_EQ(log.bytes(SerialDirection::Sent), "");
    // The one "\x80" recorded as sent earlier still counts after clear().
    EXPECT_EQ(log.total(SerialDirection::Sent), 1u) << "the counts go on";
    EXPECT_EQ(log.undeliveredTotal(), 1u);
    // After clear() the ring fills from its start again.
    log.record(SerialDirection::Sent, "ab");
    EXPECT_EQ(log.bytes(SerialDirection::Sent), "ab");
}

}  // namespace
}  // namespace brindlecor::server
