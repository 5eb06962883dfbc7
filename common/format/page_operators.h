// The operators of an object reference in a page ("^name+3^", "^name:s^") and the codes each compiles to:
// the one table that the builder's page compiler writes from and the page listing reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/format/page_codes.h"

namespace brindlecor::code {

// The ":" forms that take no number: a sign output with its two characters (for a value of at least zero,
// and for a negative one), and exitif0.
struct SignForm {
    std::string_view argument;
    uint8_t first, second;
};
inline constexpr SignForm kSignForms[] = {{"s", ' ', '-'}, {"p", '+', '-'}, {"m", 'P', 'M'}};
inline constexpr std::string_view kExitIfZeroArgument = "exitif0";

// An operator that takes a number, and its code. ":" takes its digit position as the code's own operand;
// every other one loads the number as a constant first, and the codes that do not output (the arithmetic
// ones) are followed by kOutDecimal. "-" is "+" with the number negated.
struct NumberOperator {
    char sign;
    uint8_t code;
};
inline constexpr NumberOperator kNumberOperators[] = {
    {':', kOutDigit}, {'+', kAdd}, {'-', kAdd}, {'*', kMultiply},      {'/', kDivide},
    {'&', kAnd},      {'|', kOr},  {'~', kXor}, {'#', kOutCheckedAnd}, {'$', kOutCheckedEqual},
    {'\'', kOutBit}};

// The code of an operator that takes a number; nothing for any other character.
constexpr std::optional<uint8_t> numberOperatorCode(char sign) {
    for (const NumberOperator& op : kNumberOperators)
        if (op.sign == sign) return op.code;
    return std::nullopt;
}

// The operator a code is written as (the first in the table: "+" for kAdd); nothing for a code that no
// operator with a number compiles to.
constexpr std::optional<char> numberOperatorSign(uint8_t c) {
    for (const NumberOperator& op : kNumberOperators)
        if (op.code == c) return op.sign;
    return std::nullopt;
}

// True for an operator's code that computes without output, which the compiler follows with kOutDecimal.
constexpr bool followedByDecimalOutput(uint8_t c) {
    return !endsSequence(c);
}

}  // namespace brindlecor::code
