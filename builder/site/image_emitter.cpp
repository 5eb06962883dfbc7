/*
 * Writes bytes either to the flash image, which starts with every byte erased, or to the file data
 * buffer, whichever was selected last. A byte past the end is dropped and the overflow flag is
 * set.
 */
#include "builder/site/image_emitter.h"

#include <algorithm>

#include "common/format/byte_order.h"
#include "common/format/image_layout.h"

namespace brindlecor::builder {

// The data buffer is allocated up to kFileDataCapacity at once, and any larger capacity is reached
// by growing the buffer one byte at a time.
ImageEmitter::ImageEmitter(size_t dataCapacity)
    : image_(image::kFlashSize, image::kErased),
      data_(std::min(dataCapacity, kFileDataCapacity), 0),
      dataCapacity_(dataCapacity) {}

void ImageEmitter::fillImage(uint8_t value) {
    std::fill(image_.begin(), image_.end(), value);
}

void ImageEmitter::selectImage(uint32_t position) {
    imagePosition_ = position;
    toImage_ = true;
}

void ImageEmitter::emitByte(uint8_t b) {
    if (toImage_) {
        // A dropped byte does not advance the position.
        if (imagePosition_ >= image_.size()) {
            overflowed_ = true;
            return;
        }
        image_[imagePosition_++] = b;
    } else {
        // Past the allocated buffer, push_back appends at dataPosition_, which equals the size
        // here because positions only ever advance by one.
        if (dataPosition_ >= data_.size()) {
            if (dataPosition_ >= dataCapacity_) {
                overflowed_ = true;
                return;
            }
            data_.push_back(b);
            ++dataPosition_;
            return;
        }
        data_[dataPosition_++] = b;
    }
}

// Low byte first: 0x1234 emits 0x34 then 0x12. Each byte is checked on its own, so a value at the
// very end may be written only in part.
void ImageEmitter::emitLe16(uint16_t v) {
    uint8_t bytes[2];
    writeLe16(bytes, v);
    emitByte(bytes[0]);
    emitByte(bytes[1]);
}

void ImageEmitter::emitLe32(uint32_t v) {
    uint8_t bytes[4];
    writeLe32(bytes, v);
    for (uint8_t b : bytes) emitByte(b);
}

}  // namespace brindlecor::builder
