// The wording that findings, listings and reports share: sector IDs, hex
// numbers, counted words and disk names as a person reads them.
#pragma once

#include <d88/d88_image.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

// Each returns a new std::string; nothing else is allocated or kept.

// "C17 H1 R4 N1", of four ID bytes (C, H, R, N) or of a record.
std::string idText(const std::uint8_t* id);
std::string idText(const SectorHeader& record);
// "0x25AC0" (a negative value is shown as its 64-bit two's complement) and "0xE5".
std::string hexNumber(std::int64_t value);
std::string hexByte(std::uint8_t value);
// "1 sector", "3 sectors".
std::string counted(std::int64_t count, const char* one, const char* many);
// A disk name, NUL-terminated, the way a listing shows it: bytes outside
// printable ASCII as \xHH, quotes and backslashes with a backslash.
std::string escapedName(const char* name);
// A path or name for a line of text: control bytes (below 0x20, and 0x7F)
// as \xHH, so that a file named "x\nerror ..." can't forge a line; every
// other byte, UTF-8 included, as it is.
std::string printableText(const char* text);
// Every byte as two lower-case hex digits, "4142" for "AB".
std::string hexBytes(const std::uint8_t* bytes, std::size_t length);

}  // namespace d88
