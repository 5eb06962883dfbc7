/*
 * Reduces an initial value to the 32-bit number the make lays. No value gives 0, text is read by
 * cracknumber, and each integer alternative is cast to int32_t, keeping its sign.
 */
#include "builder/definitions/build_state.h"

#include <type_traits>

#include "builder/definitions/scanner.h"

namespace brindlecor::builder {

int32_t numericValue(const InitialValue& value) {
    return std::visit(
        [](const auto& v) -> int32_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return cracknumber(v);
            } else {
                return static_cast<int32_t>(v);
            }
        },
        value);
}

}  // namespace brindlecor::builder
