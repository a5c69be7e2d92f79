// Characters of a Japanese code page to UTF-8, one at a time.
#include "character_converter.h"

namespace d88 {

CharacterConverter::CharacterConverter(const char* from) : handle(iconv_open("UTF-8", from)) {}

CharacterConverter::~CharacterConverter() {
    if (handle != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(handle);
    }
}

bool CharacterConverter::append(const std::uint8_t* bytes, std::size_t length, std::string& out) {
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // A character of these code pages is at most 4 bytes of UTF-8.
    char buffer[16];
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
    std::size_t inLeft = length;
    char* outPosition = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle, &in, &inLeft, &outPosition, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0) {
        return false;
    }
    out.append(buffer, static_cast<std::size_t>(outPosition - buffer));
    return true;
}

}  // namespace d88
