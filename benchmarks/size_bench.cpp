// The greenhouse example (too big for flash when stored plainly) made in this process: plainly, with
// --http-files as tamarquill makes it (zlib first, zopfli bounded by each file's size) cold and from its
// gzip cache, and with the same option over zopfli at its full effort (15 iterations, block splitting:
// what the make did before) and over zlib at level 9. Prints each image's size, the stored bytes of the
// answers and each make's time, with the cost of the option as a ratio to the plain make measured in the
// same run. Usage: size_bench [RUNS [DEFS.kvd]].
#include <zopfli/zopfli.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/http_files/gzip_cache.h"
#include "builder/image/image_maker.h"
#include "builder/log/testing_view.h"

namespace {

using namespace brindlecor::builder;

struct ZlibCompressor : BodyCompressor {
    std::optional<std::string> gzip(std::string_view body) const override { return zlibGzip(body); }
};

// Zopfli's default effort on every body, as the make had it before it asked zlib first.
struct FullZopfliCompressor : BodyCompressor {
    std::optional<std::string> gzip(std::string_view body) const override {
        ZopfliOptions options;
        ZopfliInitOptions(&options);
        unsigned char* out = nullptr;
        size_t size = 0;
        ZopfliCompress(&options, ZOPFLI_FORMAT_GZIP, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), &out, &size);
        std::string result(reinterpret_cast<const char*>(out), size);
        std::free(out);
        return result;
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

// compressor: asked for each make (a fresh one: a cold cache); httpFiles: the make stores answers, otherwise
// the compressor only measures whether they would make a site that is too big fit.
Outcome measure(const std::string& definitions, int runs,
                const std::function<const BodyCompressor*()>& compressor, bool httpFiles = true) {
    std::vector<double> times;
    Outcome outcome;
    for (int i = 0; i < runs; ++i) {
        const BodyCompressor* gzip = compressor();
        brindlecor::builder::testing::RecordingView view;
        SystemClock clock;
        ImageMaker maker(view, clock);
        maker.log().setSilentErrors(true);
        maker.files().writeOutputs = false;
        maker.setCompressor(*gzip);
        if (httpFiles) maker.setHttpFiles({true});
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
    const FullZopfliCompressor full;
    std::vector<std::unique_ptr<GzipCache>> caches;
    GzipCache warm(zopfliCompressor());
    measure(definitions, 1, [&] { return &warm; });
    // Plainly the greenhouse is too big, and the make says whether --http-files would fit it: from the cache,
    // as a make on the command line finds it after the first.
    const Outcome plain = measure(
        definitions, runs, [&] { return &warm; }, false);
    const Outcome cold = measure(definitions, runs, [&] {
        caches.push_back(std::make_unique<GzipCache>(zopfliCompressor()));
        return caches.back().get();
    });
    const Outcome cached = measure(definitions, runs, [&] { return &warm; });
    const Outcome fullZopfli = measure(definitions, std::min(runs, 3), [&] { return &full; });
    const Outcome level9 = measure(definitions, runs, [&] { return &zlib; });
    std::printf("%s, median of %d makes\n", definitions.c_str(), runs);
    std::printf("  %-30s %6s %8s %20s\n", "make", "image", "ms", "answers before->after");
    auto row = [&](const char* name, const Outcome& o) {
        std::printf("  %-30s %6zu %8.1f %10llu -> %-8llu (%.1fx the plain make's time)\n", name, o.image,
                    o.medianMs, static_cast<unsigned long long>(o.answersBefore),
                    static_cast<unsigned long long>(o.answersAfter), o.medianMs / plain.medianMs);
    };
    row("plain", plain);
    row("--http-files, cold", cold);
    row("--http-files, from the cache", cached);
    row("--http-files, full zopfli", fullZopfli);
    row("--http-files, zlib -9", level9);
    std::printf(
        "the make saves %lld bytes of the image over zlib -9; full zopfli would save %lld more, in %.0fx "
        "the time\n",
        static_cast<long long>(level9.image) - static_cast<long long>(cold.image),
        static_cast<long long>(cold.image) - static_cast<long long>(fullZopfli.image),
        fullZopfli.medianMs / cold.medianMs);
    return 0;
}
