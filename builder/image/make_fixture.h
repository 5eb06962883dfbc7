// A make run against a scratch site with object records and settings given by the test instead of a
// definitions file.
#pragma once

#include <string>
#include <vector>

#include "builder/image/image_maker.h"
#include "builder/log/testing_view.h"
#include "common/format/name_hash.h"

namespace brindlecor::builder::testing {

// Pins the clock, so whatever the make stamps from now() is the same on every run.
struct FixedClock : WallClock {
    DateTime time{2026, 12, 10, 15, 4, 5};
    DateTime now() const override { return time; }
};

// Builds a record the way the definitions step would: bidirectional, with the hash computed from
// the name here, so lookups by name and by hash agree.
inline ObjectRecord objectRecord(const std::string& name, uint8_t type, int16_t size, int32_t address,
                                 InitialValue initial = {}) {
    ObjectRecord r;
    r.name = name;
    r.typeCode = type;
    r.size = size;
    r.address = address;
    r.initial = std::move(initial);
    r.direction = image::kBidirectional;
    r.hash = calcHASH(name);
    return r;
}

struct MakeFixture {
    ScratchDir dir;
    RecordingView view;
    FixedClock clock;
    std::vector<ObjectRecord> objects;  // what the definitions step declares
    bool definitionsError = false;
    // The definitions callback ignores the file it is given and copies objects when make() runs,
    // so a test may fill objects after construction; definitionsError adds one error to the log.
    ImageMaker maker{view, clock,
                     [this](const std::string&, BuildSettings&, std::vector<ObjectRecord>& out, BuildLog& log,
                            MakeFiles&) {
                         out = objects;
                         if (definitionsError) log.reportError("", "Do not understand x y");
                     }};

    MakeFixture() {
        // Errors are logged without prompting; a test that needs a prompt's answer turns this off
        // again.
        maker.log().setSilentErrors(true);
        maker.settings().siteRoot = dir.file("site");
        maker.settings().siteFile = dir.file("out.kvb");
        // The site folder exists even when a test stores no file, so the make walks an empty site
        // rather than a missing root.
        std::filesystem::create_directories(dir.file("site"));
    }
    void site(const std::string& relative, const std::string& bytes) const {
        dir.write("site/" + relative, bytes);
    }
    void make() { maker.make(dir.file("defs.kvd")); }
    std::string image() const { return dir.read("out.kvb"); }
    bool imageExists() const { return std::filesystem::exists(dir.file("out.kvb")); }
};

inline uint8_t at(const std::string& image, uint32_t address) {
    // The image's first byte stands for address 0x4000; image.at throws for an address past its
    // end.
    return static_cast<uint8_t>(image.at(address - 0x4000));
}

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

}  // namespace brindlecor::builder::testing
