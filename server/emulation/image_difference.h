// How the image in flash differs from the one before it, for live reload: a page can keep its place and
// only swap its style sheets when nothing but style sheets changed. Files are compared by hash and stored
// bytes, not by address, as a file that grows moves every file behind it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brindlecor::server {

struct ImageDifference {
    // The configuration, the initial RAM or the object table differ: every page may show something else.
    bool beyondFiles = false;
    // The files whose stored bytes differ, and those that came or went.
    std::vector<uint32_t> files;
};

// Both spans are flash from the image's base address on (as much of it as holds the image).
ImageDifference imageDifference(std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace brindlecor::server
