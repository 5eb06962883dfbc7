#include "server/ports/gzip_inflate.h"

#include <zlib.h>

namespace brindlecor::server {

std::optional<std::string> gunzip(std::string_view member, size_t limit) {
    z_stream z{};
    // 16 + 15: a gzip wrapper around a stream of any window size; the trailer's CRC and length are checked.
    if (inflateInit2(&z, 16 + 15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    z.avail_in = static_cast<uInt>(member.size());
    std::string out;
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
        if (out.size() > limit) status = Z_MEM_ERROR;
        // Input used up before the member's end: it was cut short.
        if (status == Z_BUF_ERROR || (status == Z_OK && z.avail_in == 0 && z.avail_out != 0))
            status = Z_DATA_ERROR;
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return out;
}

}  // namespace brindlecor::server
