// Characters of a Japanese code page to UTF-8 through the C library's iconv,
// one character at a time, so that a byte that starts no character can be
// shown apart and the rest still reads. Internal to libd88: not installed.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

class CharacterConverter {
public:
    // from: an iconv name, "CP932" or "SHIFT_JIS".
    explicit CharacterConverter(const char* from);
    ~CharacterConverter();
    CharacterConverter(const CharacterConverter&) = delete;
    CharacterConverter& operator=(const CharacterConverter&) = delete;

    // Appends the UTF-8 of one character's bytes; false when it has none (or
    // the C library has no such converter).
    bool append(const std::uint8_t* bytes, std::size_t length, std::string& out);

private:
    iconv_t handle;
};

}  // namespace d88
