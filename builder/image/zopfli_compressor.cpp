/*
 * Gzips a body with the Zopfli library behind the BodyCompressor interface, through one shared
 * instance that zopfliCompressor hands out.
 */
#include <zopfli/zopfli.h>

#include <cstdlib>

#include "builder/image/body_compressor.h"

namespace brindlecor::builder {

namespace {

class ZopfliCompressor final : public BodyCompressor {
  public:
    std::string gzip(std::string_view body) const override {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        unsigned char* out = nullptr;
        size_t size = 0;
        // Zopfli allocates the output itself, so it is copied into a string and then released with
        // std::free.
        ZopfliCompress(&options, ZOPFLI_FORMAT_GZIP, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), &out, &size);
        std::string result(reinterpret_cast<const char*>(out), size);
        std::free(out);
        return result;
    }
};

}  // namespace

const BodyCompressor& zopfliCompressor() {
    static const ZopfliCompressor compressor;
    return compressor;
}

}  // namespace brindlecor::builder
