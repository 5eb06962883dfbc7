/*
 * Tests writeSymbolFile on the demo, made in a scratch copy. The file that is written must read
 * back to the same table, and it must match the image on disk entry for entry. Each refused path
 * must keep its existence and its content, and it must get the exact expected message.
 */
#include "builder/command_line/symbol_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "builder/image/image_symbols.h"
#include "builder/image/make_fixture.h"
#include "builder/log/testing_view.h"
#include "common/format/image_file_reader.h"
#include "common/format/image_reader.h"
#include "symbol_file/json/symbol_file_reader.h"
#include "symbol_file/symbol_match.h"

namespace brindlecor::builder {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The demo made in a scratch copy, as `tamarquill make` makes it.
struct Demo {
    ScratchDir dir;
    RecordingView view;
    FixedClock clock;
    // Members are built in declaration order, so view and clock exist before maker is constructed
    // with them.
    ImageMaker maker{view, clock};

    Demo() {
        fs::copy(BRINDLECOR_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
        // Errors are silent, as on the command line; each test checks imageWritten itself.
        maker.log().setSilentErrors(true);
        maker.make(dir.file("demo.kvd"));
    }
};

// What the make knew comes back from the file, and names every entry of the image on disk.
TEST(SymbolOutput, TheDemoReadsBackAndNamesItsImage) {
    Demo demo;
    ASSERT_TRUE(demo.maker.imageWritten()) << demo.view.log;
    const std::string path = demo.dir.file("demo.symbols.json");
    ASSERT_EQ(writeSymbolFile(path, demo.maker), std::nullopt);

    const symbols::SymbolFileRead read = symbols::readSymbolFile(path);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.table, symbolTable(demo.maker));
    EXPECT_EQ(read.table.deviceName, "Brindlecor Demo");
    // The demo has 12 objects and 4 files, and its version object comes last.
    ASSERT_EQ(read.table.objects.size(), 12u);
    const SymbolObject& version = read.table.objects.back();
    EXPECT_EQ(version.name, "version");
    EXPECT_EQ(version.typeWord, "db");
    EXPECT_EQ(version.initial, SymbolValue(std::string("1.1")));
    EXPECT_EQ(version.direction, image::kOutputOnly);

    const image::ImageFileRead image = image::readImageFile(demo.dir.file("demo.kvb"));
    ASSERT_TRUE(image.ok()) << image.error;
    const image::ImageContents contents = image::readImage(image.bytes);
    const SymbolMatch match = matchSymbols(read.table, contents);
    EXPECT_EQ(match.disagreements, std::vector<std::string>{});
    ASSERT_EQ(match.objects.size(), 12u);
    ASSERT_EQ(match.files.size(), 4u);
    // Each object and file must match at its own index, which checks that the symbol file keeps
    // the image's order.
    for (size_t i = 0; i < match.objects.size(); ++i) EXPECT_EQ(match.objects[i], i);
    for (size_t i = 0; i < match.files.size(); ++i) EXPECT_EQ(match.files[i], i);
}

// A path the make read or wrote, or one in the site, is refused and left as it was; a write that fails says
// why.
TEST(SymbolOutput, RefusesWhatItMustNotWriteOver) {
    Demo demo;
    ASSERT_TRUE(demo.maker.imageWritten()) << demo.view.log;
    const std::string p = demo.dir.path();
    // demo.d is given content, so the test can check that a refused file which exists keeps it.
    demo.dir.write("demo.d", "depfile");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {p + "/demo.kvd", "the make reads it"},
        {p + "/site/../export/format.txt", "the make reads it"},
        {p + "/site/index.htm", "the make reads it"},
        {p + "/./demo.kvb", "the make writes its image there"},
        {p + "/demo_objects.h", "the make writes " + p + "/demo_objects.h there"},
        {p + "/demo.d", "the make writes " + p + "/demo.d there"},
        {p + "/site/new.json", "it lies in the site folder " + p + "/site, whose next make would store it"},
        {p + "/none/s.json", "No such file or directory"},
        {p + "/site", "Is a directory"},
    };
    for (const auto& c : cases) {
        // Only regular files are read; a missing path or a directory counts as empty content.
        auto content = [&] {
            return fs::is_regular_file(c.path) ? demo.dir.read(fs::relative(c.path, p).string())
                                               : std::string();
        };
        const bool existed = fs::exists(c.path);
        const std::string before = content();
        EXPECT_EQ(writeSymbolFile(c.path, demo.maker, {p + "/demo.d"}),
                  "cannot write the symbol file " + c.path + ": " + c.reason)
            << c.path;
        EXPECT_EQ(fs::exists(c.path), existed) << c.path;
        EXPECT_EQ(content(), before) << c.path;
    }
}

}  // namespace
}  // namespace brindlecor::builder
