#include <zlib.h>
#include <zopfli/zopfli.h>

#include <cstdlib>

#include "builder/http_files/body_compressor.h"
#include "common/format/byte_order.h"

namespace brindlecor::builder {

namespace {

// One pass: zopfli's time then grows with the body's size alone. Its further passes gained under 0.2 % of
// the gzipped bytes of the greenhouse example's files, each one costing as much as the first; and every pass
// has a fixed cost that makes even a small file take milliseconds.
constexpr int kZopfliIterations = 1;

// The gzip header both compressors write: no file name, no time, "best compression", Unix.
constexpr unsigned char kGzipHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};

class ZopfliCompressor final : public BodyCompressor {
  public:
    std::optional<std::string> gzip(std::string_view body) const override {
        const std::string fast = zlibGzip(body);
        // A body that zlib cannot shrink is not worth zopfli's time: its gain over zlib is a few percent.
        if (fast.size() >= body.size()) return std::nullopt;
        if (compressedAlready(body) || body.size() > kLargestZopfliBody) return fast;
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        options.numiterations = kZopfliIterations;
        // Splitting into blocks gains a few bytes in ten thousand on the files of a few kilobytes that most
        // of a site is, and took up to seconds on some; on a large script that mixes code and tables it
        // gained 5 % in five times the time, which a save of that script would wait for under --watch.
        options.blocksplitting = 0;
        unsigned char* out = nullptr;
        size_t size = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_GZIP, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), &out, &size);
        std::string result(reinterpret_cast<const char*>(out), size);
        std::free(out);
        return result;
    }

    std::string identity() const override {
        return "zopfli " + std::to_string(kZopfliIterations) + " no-split up to " +
               std::to_string(kLargestZopfliBody) + ", zlib " + zlibVersion() + " level 9";
    }
};

bool startsWith(std::string_view body, std::string_view magic) {
    return body.substr(0, magic.size()) == magic;
}

}  // namespace

bool compressedAlready(std::string_view body) {
    using namespace std::string_view_literals;
    return startsWith(body, "\x89PNG\r\n\x1a\n"sv) || startsWith(body, "\xff\xd8\xff"sv) ||
           startsWith(body, "GIF87a"sv) || startsWith(body, "GIF89a"sv) ||
           (startsWith(body, "RIFF"sv) && body.substr(8, 4) == "WEBP"sv) || startsWith(body, "wOF2"sv) ||
           startsWith(body, "PK\x03\x04"sv) || startsWith(body, "\x1f\x8b"sv);
}

std::string zlibGzip(std::string_view body) {
    z_stream z{};
    // A raw deflate stream: the gzip header and trailer are written here, the header as zopfli writes it.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader);
    const size_t headerSize = out.size();
    out.resize(headerSize + deflateBound(&z, static_cast<uLong>(body.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data() + headerSize);
    z.avail_out = static_cast<uInt>(out.size() - headerSize);
    deflate(&z, Z_FINISH);
    out.resize(headerSize + z.total_out);
    deflateEnd(&z);
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()),
                            static_cast<uInt>(body.size()));
    // The trailer: the body's CRC and its length modulo 2^32, least significant byte first.
    uint8_t trailer[8];
    writeLe32(trailer, static_cast<uint32_t>(crc));
    writeLe32(trailer + 4, static_cast<uint32_t>(body.size()));
    out.append(reinterpret_cast<const char*>(trailer), sizeof trailer);
    return out;
}

const BodyCompressor& zopfliCompressor() {
    static const ZopfliCompressor compressor;
    return compressor;
}

}  // namespace brindlecor::builder
