// The definitions compiler on a full object table (10000 declarations) against reading and copying the same
// file, in one process: prints both times and their ratio. Run bin/definitions_bench.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/definitions/definitions_compiler.h"
#include "builder/files/source_paths.h"
#include "builder/log/testing_view.h"
#include "common/format/name_hash.h"
#include "common/text/text.h"

using namespace brindlecor;
using namespace brindlecor::builder;

namespace {

// Runs `run` the given number of rounds and returns the fastest one in milliseconds, so a round
// slowed by scheduling or a cold cache does not count; with zero rounds it returns 1e30.
template <typename F>
double bestMilliseconds(int rounds, F&& run) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string path = (std::filesystem::temp_directory_path() / "definitions_bench.kvd").string();
    std::string text = "; generated\r\n$outputonly\r\norg 100h\r\n";
    std::unordered_set<int32_t> hashes;
    // The loop counts declarations, not indices: a name whose lower-cased hash matches an earlier
    // one is skipped, so i may pass kMaxObjects while exactly kMaxObjects declarations are
    // written.
    for (int i = 0, declared = 0; declared < static_cast<int>(kMaxObjects); ++i) {
        const std::string name = "Var_" + std::to_string(i);
        if (!hashes.insert(calcHASH(lowerCase(name))).second) continue;  // keep the table free of clashes
        ++declared;
        // The index cycles through four declaration kinds, e.g. i = 6 gives "Var_6 dhex 1" and i =
        // 7 a quoted text value.
        switch (i % 4) {
            case 0:
                text += name + " db 5 ; a byte\r\n";
                break;
            case 1:
                text += name + " dw 1234h\r\n";
                break;
            case 2:
                text += name + " dhex 1\r\n";
                break;
            default:
                text += name + " db \"text%20value\"\r\n";
                break;
        }
    }
    // Binary mode keeps the "\r\n" line ends exactly as built.
    std::ofstream(path, std::ios::binary) << text;

    builder::testing::NullView view;
    BuildLog log(view);
    BuildSettings settings;
    std::vector<ObjectRecord> objects;
    // The vector is cleared each round so the count printed below is that of one compile, not
    // twenty added together.
    const double compile = bestMilliseconds(20, [&] {
        objects.clear();
        DefinitionsCompiler(settings, objects, log).compileDefinitions(path);
    });
    // The baseline reads the same file and writes it out again, so the ratio shows what compiling
    // costs beyond plain file input and output.
    const double copy = bestMilliseconds(20, [&] {
        const auto content = readSourceFile(path).content;
        std::ofstream(path + ".copy", std::ios::binary) << *content;
    });
    std::printf("definitions: %zu objects from %zu bytes, %d errors\n", objects.size(), text.size(),
                view.errors);
    std::printf("compile %.2f ms, read+copy %.2f ms, ratio %.1f\n", compile, copy, compile / copy);
    // Both the generated definitions and the copy are removed from the temporary folder.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".copy");
    return 0;
}
