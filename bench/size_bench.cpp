// The greenhouse example (too big for flash when stored plainly) made three ways in this process: plainly,
// with --http-files as tamarquill makes it (zopfli), and with the same option over zlib at level 9. Prints
// each image's size, the stored bytes of the answers and each make's time, with the cost of the option as a
// ratio to the plain make measured in the same run. Usage: size_bench [RUNS [DEFS.kvd]].
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/base/testing_view.h"
#include "builder/image/image_maker.h"

namespace {

using namespace brindlecor::builder;

// gzip at zlib's best level, with the same empty header fields as zopfli writes.
struct ZlibCompressor : BodyCompressor {
    std::string gzip(std::string_view body) const override {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, body.size()) + 32, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        z.avail_in = static_cast<uInt>(body.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
};

struct SystemClock : WallClock {
    DateTime now() const override { return {2026, 1, 1, 0, 0, 0}; }
};

struct Outcome {
    size_t image = 0;
    uint64_t answersBefore = 0, answersAfter = 0;
    double medianMs = 0;
};

Outcome measure(const std::string& definitions, int runs, const BodyCompressor* compressor) {
    std::vector<double> times;
    Outcome outcome;
    for (int i = 0; i < runs; ++i) {
        testing::RecordingView view;
        SystemClock clock;
        ImageMaker maker(view, clock);
        maker.log().setSilentErrors(true);
        maker.files().writeOutputs = false;
        if (compressor) maker.setHttpFiles({true}, *compressor);
        const auto start = std::chrono::steady_clock::now();
        maker.make(definitions);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        outcome.image = maker.lastImage().size();
        outcome.answersBefore = outcome.answersAfter = 0;
        for (const auto& [kind, tally] : maker.httpFileTally().kinds) {
            outcome.answersBefore += tally.before;
            outcome.answersAfter += tally.after;
        }
    }
    std::sort(times.begin(), times.end());
    outcome.medianMs = times[times.size() / 2];
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string definitions =
        argc > 2 ? argv[2] : std::string(BRINDLECOR_SOURCE_DIR) + "/examples/greenhouse/greenhouse.kvd";
    const ZlibCompressor zlib;
    const Outcome plain = measure(definitions, runs, nullptr);
    const Outcome zopfli = measure(definitions, runs, &zopfliCompressor());
    const Outcome level9 = measure(definitions, runs, &zlib);
    std::printf("%s, median of %d makes\n", definitions.c_str(), runs);
    std::printf("  %-22s %6s %8s %20s\n", "make", "image", "ms", "answers before->after");
    auto row = [&](const char* name, const Outcome& o) {
        std::printf("  %-22s %6zu %8.1f %10llu -> %-8llu (%.1fx the plain make's time)\n", name, o.image,
                    o.medianMs, static_cast<unsigned long long>(o.answersBefore),
                    static_cast<unsigned long long>(o.answersAfter), o.medianMs / plain.medianMs);
    };
    row("plain", plain);
    row("--http-files (zopfli)", zopfli);
    row("--http-files (zlib -9)", level9);
    std::printf("zopfli saves %lld bytes of the image over zlib -9 (%.1f %% of the answers' bytes)\n",
                static_cast<long long>(level9.image) - static_cast<long long>(zopfli.image),
                100.0 * static_cast<double>(level9.answersAfter - zopfli.answersAfter) /
                    static_cast<double>(level9.answersAfter));
    return 0;
}
