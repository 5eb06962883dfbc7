// The names of an enumeration's values as one table in the order of its enumerators, for the texts that
// name them (a JSON field, a line of a report): one look-up instead of a switch written for each.
#pragma once

#include <cstddef>

namespace brindlecor {

// The name of `value` in `names`, which holds one name for each enumerator from the first to `Last`, so
// that an enumerator added without its name fails to compile; "" for a value beyond the table.
template <auto Last, size_t N>
constexpr const char* enumName(decltype(Last) value, const char* const (&names)[N]) {
    static_assert(N == static_cast<size_t>(Last) + 1, "one name for each enumerator");
    const auto index = static_cast<size_t>(value);
    return index < N ? names[index] : "";
}

}  // namespace brindlecor
