// The text of a float constant as LIST prints it: the fewest digits that
// read back as the same value, in fixed or exponent form.
#pragma once

#include <cstdint>
#include <string>

namespace d88::basic {

struct FloatStyle {
    int maxDigits;        // what the machine prints at most: 7 for a single ...
    char exponentLetter;  // 'E' for singles, 'D' for doubles
};

// The value (-1)^negative x mantissa x 2^exponent, where mantissa has its
// top bit (bit mantissaBits - 1) set; a zero mantissa is 0.
std::string binaryFloatText(bool negative, std::uint64_t mantissa, int mantissaBits, int exponent,
                            FloatStyle style);

// The value (-1)^negative x 0.DIGITS x 10^exponent, DIGITS being decimal
// digits; trailing zeros are dropped, all zeros is 0.
std::string decimalFloatText(bool negative, const std::string& digits, int exponent,
                             FloatStyle style);

}  // namespace d88::basic
