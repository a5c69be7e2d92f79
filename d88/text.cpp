// The wording that findings, listings and reports share.
#include <d88/text.h>

#include <cinttypes>
#include <cstdio>

namespace d88 {

// Four bytes of 255 give 19 characters, well inside the buffer.
std::string idText(const std::uint8_t* id) {
    char text[48];
    std::snprintf(text, sizeof text, "C%u H%u R%u N%u", id[0], id[1], id[2], id[3]);
    return text;
}

std::string idText(const SectorHeader& record) {
    const std::uint8_t id[4] = {record.c, record.h, record.r, record.n};
    return idText(id);
}

// The cast makes a negative value well defined for the unsigned format: -1 gives 0x and sixteen
// F's, which still fits the buffer.
std::string hexNumber(std::int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIX64, static_cast<std::uint64_t>(value));
    return text;
}

std::string hexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Only 1 takes the singular, so 0 gives "0 sectors". A caller may put the verb in the words too,
// as in "cluster is" and "clusters are".
std::string counted(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string escapedName(const char* name) {
    std::string text;
    // Read as unsigned, so that bytes from 0x80 up fall outside the printable range and print as
    // two digits, 0xB1 as \xB1.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            text += '\\';
            text += static_cast<char>(*p);
        } else if (*p >= 0x20 && *p < 0x7F) {
            text += static_cast<char>(*p);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            text += escaped;
        }
    }
    return text;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t length) {
    // Listings give thousands of these: no formatting call a byte.
    static constexpr char kDigits[] = "0123456789abcdef";
    // Sized once, then each byte fills its own two places, high half first: 0x4A at index 1 puts
    // "4a" at 2 and 3.
    std::string text(2 * length, '0');
    for (std::size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string printableText(const char* text) {
    std::string printable;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        // Bytes from 0x80 up pass through, which keeps UTF-8 characters whole. A backslash passes
        // too, so the result is for reading and can't be turned back with certainty.
        if (*p < 0x20 || *p == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            printable += escaped;
        } else {
            printable += static_cast<char>(*p);
        }
    }
    return printable;
}

}  // namespace d88
