// The gzip compressor behind `make --http-files`: an interface, so that the make's tests and the bench can
// put another in its place, and zopfli behind it, which spends build time to save flash.
#pragma once

#include <string>
#include <string_view>

namespace brindlecor::builder {

class BodyCompressor {
  public:
    virtual ~BodyCompressor() = default;
    // The body as one gzip member (header, deflate stream, CRC and length), the same bytes for the same body.
    virtual std::string gzip(std::string_view body) const = 0;
};

// Zopfli at its default effort; the gzip header carries no time or name, so an image is reproducible.
const BodyCompressor& zopfliCompressor();

}  // namespace brindlecor::builder
