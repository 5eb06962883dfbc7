// The record of the device's serial line: the last 64 KiB received and sent, each way on its own, and the
// count of every byte since the start. "Sent" is what the device put out on its line, also while no port
// is open or the port holds back more than it takes (such bytes go nowhere, and are counted as undelivered).
// Standard C++; a listener hears of the bytes as they are recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brindlecor::server {

// The most bytes kept each way.
constexpr size_t kSerialLogSize = 64 * 1024;

enum class SerialDirection : uint8_t { Received, Sent };

class SerialLog {
  public:
    using Listener = std::function<void(SerialDirection, std::string_view bytes)>;

    void record(SerialDirection direction, std::string_view bytes);
    // Sent bytes that no port took.
    void undelivered(size_t count) { undelivered_ += count; }

    // The bytes kept, oldest first.
    std::string bytes(SerialDirection direction) const;
    // Every byte since the start, those forgotten or cleared included.
    uint64_t total(SerialDirection direction) const { return way(direction).total; }
    uint64_t undeliveredTotal() const { return undelivered_; }
    // Forgets the bytes kept; the counts go on.
    void clear();

    // One listener at most (the bench); an empty one removes it.
    void setListener(Listener listener) { listener_ = std::move(listener); }

  private:
    struct Way {
        std::string ring;  // grows to kSerialLogSize, then reused in turn
        size_t next = 0;   // where the next byte goes once it is full
        uint64_t total = 0;
    };
    Way& way(SerialDirection d) { return d == SerialDirection::Received ? received_ : sent_; }
    const Way& way(SerialDirection d) const { return d == SerialDirection::Received ? received_ : sent_; }

    Way received_;
    Way sent_;
    uint64_t undelivered_ = 0;
    Listener listener_;
};

}  // namespace brindlecor::server
