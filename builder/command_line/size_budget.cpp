/*
 * Turns budget text into a byte count and judges an image length against it. parseBudget reads
 * either a whole percentage of the image capacity or a plain byte count. intoBudget wraps it as an
 * option taker that writes into an optional the caller holds. overBudget builds its message from
 * the text that was kept as given.
 */
#include "builder/command_line/size_budget.h"

#include <limits>

#include "common/format/image_layout.h"

namespace brindlecor::builder {

std::optional<SizeBudget> parseBudget(const std::string& text) {
    if (text.ends_with('%')) {
        const auto percent = cli::wholeNumber(std::string_view(text).substr(0, text.size() - 1), 0, 100);
        if (!percent) return std::nullopt;
        // The percentage scales image::kMaxImageLength with integer division, which rounds down:
        // with 49,152 bytes, "90%" gives 49152 * 90 / 100 = 44236.
        return SizeBudget{image::kMaxImageLength * static_cast<uint64_t>(*percent) / 100, text};
    }
    // The lower bound of 0 refuses negative byte counts.
    const auto bytes = cli::wholeNumber(text, 0, std::numeric_limits<long>::max());
    if (!bytes) return std::nullopt;
    return SizeBudget{static_cast<uint64_t>(*bytes), text};
}

cli::TakeValue intoBudget(std::optional<SizeBudget>& target) {
    // The lambda holds target by reference, so the optional must outlive the parser that calls it;
    // a failed parse also leaves target empty.
    return [&target](const std::string& name, const std::string& value) -> std::optional<std::string> {
        target = parseBudget(value);
        if (!target) return cli::needs(name, "a number of bytes or a percentage such as 90%", value);
        return std::nullopt;
    };
}

std::string overBudget(uint64_t length, const SizeBudget& budget) {
    if (length <= budget.bytes) return {};
    std::string line = "the image is " + std::to_string(length) + " bytes, " +
                       std::to_string(length - budget.bytes) + " over the budget of " +
                       std::to_string(budget.bytes) + " bytes";
    // Only a budget given as a percentage gets the capacity added, so the reader sees what the
    // share was taken of.
    if (budget.given.ends_with('%'))
        line += " (" + budget.given + " of " + std::to_string(image::kMaxImageLength) + ")";
    return line;
}

std::optional<uint32_t> parseSeconds(const std::string& text, uint32_t max) {
    const auto value = cli::wholeNumber(text, 0, max);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

}  // namespace brindlecor::builder
