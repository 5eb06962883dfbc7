// The gzip behind `make --http-files`: an interface, so that the make's tests and the bench can put another
// in its place, and the make's own. That one asks zlib first whether a body shrinks at all and spends zopfli,
// which finds smaller deflate streams at a high cost in time, only on a body that does, with work that grows
// with the body's size and nothing else; already compressed formats and very large bodies get zlib's try
// alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindlecor::builder {

class BodyCompressor {
  public:
    virtual ~BodyCompressor() = default;
    // The body as one gzip member (header, deflate stream, CRC and length), or none when gzip would not
    // make it smaller; the same answer for the same body.
    virtual std::optional<std::string> gzip(std::string_view body) const = 0;
    // Names what shapes the answers (the method, its settings and the libraries' versions), so that a cache
    // keeps the answers of different compressors apart; "" for a compressor whose answers are not to be kept.
    virtual std::string identity() const { return {}; }
};

// The make's compressor. Its gzip header carries no time or name, so an image is reproducible.
const BodyCompressor& zopfliCompressor();

// One gzip member by zlib at its best level, with the same header as zopfli writes: the make's first try,
// and the bench's peer.
std::string zlibGzip(std::string_view body);

// True for the bytes of a format that is compressed already (PNG, JPEG, GIF, WebP, WOFF2, zip, gzip),
// known by its first bytes.
bool compressedAlready(std::string_view body);

// The largest body zopfli works on; a larger one is gzipped by zlib.
constexpr size_t kLargestZopfliBody = 256 * 1024;

}  // namespace brindlecor::builder
