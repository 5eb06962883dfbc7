/*
 * Clamps a remembered window coordinate so that the window starts on screen.
 */
#include "widgets/window_position.h"

#include "common/text/number_text.h"

namespace brindlecor {

int startupCoordinate(std::string_view saved, int windowExtent, int screenExtent) {
    const int value = readRoundedInteger(saved).value_or(0);
    // long long keeps value plus extent from overflowing; e.g. 900 + 200 > 1024 gives 0.
    if (value < 0 || static_cast<long long>(value) + windowExtent > screenExtent) return 0;
    return value;
}

}  // namespace brindlecor
