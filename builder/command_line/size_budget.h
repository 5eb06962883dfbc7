// A size budget for an image, as `make --budget` and `size --budget` take it: a byte count ("40000") or a
// share of the 49,152 bytes an image may hold ("90%").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "option_parser/option_parser.h"

namespace brindlecor::builder {

struct SizeBudget {
    uint64_t bytes = 0;
    std::string given;  // as the command line gave it, for messages
};

// The budget of a text, none when it is neither a whole number of bytes nor a whole percentage 0-100.
std::optional<SizeBudget> parseBudget(const std::string& text);

// An option's taker for a budget; a bad one is refused with the form it needs.
cli::TakeValue intoBudget(std::optional<SizeBudget>& target);

// "" when length is within the budget, otherwise the line that says by how much it is over.
std::string overBudget(uint64_t length, const SizeBudget& budget);

// A whole number of seconds 0..max, none otherwise.
std::optional<uint32_t> parseSeconds(const std::string& text, uint32_t max);

}  // namespace brindlecor::builder
