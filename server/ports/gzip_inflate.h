// One gzip member inflated, for the pages that `make --http-files` stored gzipped and `serve --live-reload`
// puts its script into.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brindlecor::server {

// The bytes of the member, none when it is no whole gzip member, fails its check, or inflates to more
// than limit bytes.
std::optional<std::string> gunzip(std::string_view member, size_t limit = 16u << 20);

}  // namespace brindlecor::server
