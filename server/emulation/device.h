// The emulated device: 64 KiB flash holding the image from 0x4000, 64 KiB RAM with the special registers at
// 0xFF00-0xFFFF, the state a reset derives from flash, the lookup over the one hash space of the image, and
// the RAM write operation through which pages, forms and bit commands change RAM. Every writer of RAM marks
// its writes with a WriteScope, so that an observer (the bench) learns what changed and who changed it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/format/image_layout.h"

namespace brindlecor::server {

// Special registers with an effect.
constexpr uint16_t kSerialOutputRegister = 0xFF19;
constexpr uint16_t kOutgoingDatagramRegister = 0xFF1E;
constexpr uint16_t kCountdownRegister = 0xFF1F;
constexpr uint16_t kResetRegistersFirst = 0xFFE6;  // 0xFFE6..0xFFE9 become 0xFF at every reset
constexpr uint16_t kResetRegistersLast = 0xFFE9;
constexpr uint8_t kResetRegisterValue = 0xFF;
constexpr uint8_t kChangeFlag = 0x80;  // bit 7 of the status byte

// What RAM writes and resets do outside the memory; the runtime fills these in.
class DeviceEffects {
  public:
    virtual ~DeviceEffects() = default;
    // A RAM write to 0xFF19: the byte goes out on the serial port.
    virtual void serialOutput(uint8_t /*byte*/) {}
    // A RAM write to 0xFF1E: send the datagram that RAM 0x2D6-0x2DF describes.
    virtual void sendOutgoingDatagram() {}
    // Reset step 3: close the serial port and reopen the one the settings name, at "9600,n,8,1".
    virtual void resetSerialPort() {}
};

// Who writes RAM. Each writer marks its writes with a Device::WriteScope.
enum class WriteSource : uint8_t {
    None,    // no writer at work
    Form,    // a form handler's query
    Page,    // a page's counter code
    Serial,  // the serial command protocol
    Udp,     // RAM write records
    Bench,   // the bench (objects panel, control interface)
    Timer,   // the countdown register
    Reset,   // a reset: asked for by the bench, or a download's restart
    Load,    // an image opened or reloaded
};

// "form", "page", "serial", "udp", "bench", "timer", "reset", "load"; "" for None.
const char* writeSourceName(WriteSource source);

class Device;

// Told whenever a writer has finished, and before another writer starts inside it, so that what RAM holds
// now differs from what it held at the last call only by the writes of `source`. Only an attached observer
// costs anything: without one a writer's mark is a store and a test of a pointer.
class WriteObserver {
  public:
    virtual ~WriteObserver() = default;
    virtual void written(const Device& device, WriteSource source) = 0;
};

// One entry of the table as a lookup finds it.
struct LookupRecord {
    uint32_t hash = 0;
    uint16_t address = 0;
    uint8_t size = 0;
    uint8_t flags = 0;
    uint32_t length = 0;        // the next entry's address minus this one's (0 when that is not above it)
    uint16_t entryAddress = 0;  // flash address of the entry itself
};

class Device {
  public:
    Device();

    std::array<uint8_t, image::kFlashSize> flash{};
    std::array<uint8_t, image::kRamSize> ram{};
    uint8_t status = 0;
    std::string deviceName;                                      // flash 0x4000-0x403F at the last reset
    std::array<uint8_t, image::kPasswordSize> storedPassword{};  // flash 0x4040-0x404F at the last reset
    // Page-code registers; they keep their values across references and requests.
    int32_t accumulator = 0;
    int32_t operandRegister = 0;

    void setEffects(DeviceEffects* effects) { effects_ = effects ? effects : &noEffects(); }
    DeviceEffects& effects() { return *effects_; }

    // One observer at most; nullptr detaches it.
    void setWriteObserver(WriteObserver* observer) { observer_.observer = observer; }
    WriteObserver* writeObserver() const { return observer_.observer; }
    // Counts the loads and resets: the object table in flash may have changed when it has moved on.
    uint64_t tableGeneration() const { return tableGeneration_; }

    // Marks the RAM writes made while it lives as those of one writer. Scopes nest: an inner one first tells
    // the observer of what the outer writer did so far.
    class WriteScope {
      public:
        WriteScope(Device& device, WriteSource source) : device_(device), outer_(device.source_) {
            if (device.observer_.observer && outer_ != WriteSource::None)
                device.observer_.observer->written(device, outer_);
            device.source_ = source;
        }
        ~WriteScope() {
            if (device_.observer_.observer) device_.observer_.observer->written(device_, device_.source_);
            device_.source_ = outer_;
        }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

      private:
        Device& device_;
        WriteSource outer_;
    };

    // Stores the image at 0x4000 and erases the rest of flash, then resets. An image longer than 49,152
    // bytes is refused: the text says why and nothing changes.
    std::optional<std::string> loadImage(std::span<const uint8_t> image);

    // Initial RAM values, device name and download password from flash; serial port; 0xFFE6-0xFFE9.
    void reset();

    // Finds the entry with this hash among the object and directory entries from 0x4500.
    std::optional<LookupRecord> lookup(uint32_t hash) const;

    // The one RAM write path: special register effects first, then the byte is stored and the change flag
    // set when it differs.
    void ramWrite(uint16_t address, uint8_t value);

    int bitRead(uint8_t bit) const;
    void bitWrite(uint8_t bit, int value);
    void bitToggle(uint8_t bit);

    // The 500 ms tick: the countdown register goes down by one unless it is 0 (stored directly).
    void countdownTick();

  private:
    void resetFromFlash();

    // Shared by every device, so that a copied device never points into the one it was copied from.
    static DeviceEffects& noEffects() {
        static DeviceEffects none;
        return none;
    }
    DeviceEffects* effects_ = &noEffects();
    // A copy of a device starts without an observer: the observer watches the one it was attached to.
    struct ObserverSlot {
        WriteObserver* observer = nullptr;
        ObserverSlot() = default;
        ObserverSlot(const ObserverSlot&) {}
        ObserverSlot& operator=(const ObserverSlot&) { return *this; }
    };
    ObserverSlot observer_;
    WriteSource source_ = WriteSource::None;
    uint64_t tableGeneration_ = 0;
};

}  // namespace brindlecor::server
