// Float constants in the form Microsoft BASICs print: ".5", "-1.5",
// "1E+10", "1.23456E-07", with no more digits than the value needs.
#include <d88/basic/numbers.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace d88::basic {
namespace {

// Lays out significant digits (no trailing zeros, the first not 0) of the
// value 0.DIGITS x 10^exponent: fixed while it takes no more digits than
// the machine prints, else d.ddd with a two-digit exponent.
std::string layout(bool negative, const std::string& digits, int exponent, FloatStyle style) {
    if (digits.empty()) {
        return "0";
    }
    const int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    if (exponent > 0 && exponent <= style.maxDigits) {
        if (count <= exponent) {
            text += digits + std::string(static_cast<std::size_t>(exponent - count), '0');
        } else {
            const auto point = static_cast<std::size_t>(exponent);
            text += digits.substr(0, point) + "." + digits.substr(point);
        }
        return text;
    }
    if (exponent <= 0 && count - exponent <= style.maxDigits) {
        return text + "." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
    }
    text += digits.substr(0, 1);
    if (count > 1) {
        text += "." + digits.substr(1);
    }
    const int shown = exponent - 1;
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%c%02d", style.exponentLetter, shown < 0 ? '-' : '+',
                  std::abs(shown));
    return text + tail;
}

std::string withoutTrailingZeros(std::string digits) {
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    return digits;
}

// The value the machine would store for text: rounded to its mantissa's bits.
bool readsBackAs(const char* text, std::uint64_t mantissa, int mantissaBits, int exponent) {
    const long double value = std::strtold(text, nullptr);
    int binaryExponent = 0;
    const long double fraction = std::frexp(value, &binaryExponent);
    long long rounded = std::llround(std::ldexp(fraction, mantissaBits));
    if (rounded == 1LL << mantissaBits) {
        rounded >>= 1;
        ++binaryExponent;
    }
    return static_cast<std::uint64_t>(rounded) == mantissa &&
           binaryExponent - mantissaBits == exponent;
}

}  // namespace

std::string binaryFloatText(bool negative, std::uint64_t mantissa, int mantissaBits, int exponent,
                            FloatStyle style) {
    if (mantissa == 0) {
        return "0";
    }
    // 64 bits of long double mantissa hold every mantissa here exactly.
    const long double value = std::ldexp(static_cast<long double>(mantissa), exponent);
    char text[64] = "";
    for (int digits = 1; digits <= style.maxDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*Le", digits - 1, value);
        if (readsBackAs(text, mantissa, mantissaBits, exponent)) {
            break;
        }
    }
    // text is d.ddde+XX: its digits, and the exponent of 0.dddd.
    std::string digits;
    const char* position = text;
    for (; *position != 'e' && *position != '\0'; ++position) {
        if (*position >= '0' && *position <= '9') {
            digits.push_back(*position);
        }
    }
    const int decimalExponent = *position == 'e' ? std::atoi(position + 1) + 1 : 1;
    return layout(negative, withoutTrailingZeros(digits), decimalExponent, style);
}

std::string decimalFloatText(bool negative, const std::string& digits, int exponent,
                             FloatStyle style) {
    std::string significant = withoutTrailingZeros(digits);
    std::size_t leadingZeros = 0;
    while (leadingZeros < significant.size() && significant[leadingZeros] == '0') {
        ++leadingZeros;
    }
    significant.erase(0, leadingZeros);
    return layout(negative, significant, exponent - static_cast<int>(leadingZeros), style);
}

}  // namespace d88::basic
