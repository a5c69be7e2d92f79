// What the families' writers share: byte counts and sector IDs as a refusal
// shows them, host names made JIS X 0201, and what a format asks of a disk.
#pragma once

#include <d88/flat.h>
#include <d88/fs/disk_copy.h>

#include <cstdint>
#include <string>

namespace d88::fs {

// "1,024".
std::string withThousands(std::int64_t value);
// "C1 H0 R4": the sector at lsn of a disk of the geometry.
std::string sectorText(const Geometry& geometry, std::int64_t lsn);
// The UTF-8 name as JIS X 0201 bytes: ASCII but for the backslash and
// tilde, which JIS X 0201 lacks, the yen sign and overline in their places,
// and the half-width katakana. False with the reason, naming the family,
// for anything else.
bool jisOfUtf8(const std::string& text, const char* family, std::string* bytes,
               std::string* refusal);
// Names compared as the DOSes compare them: ASCII letters without regard
// to case, every other byte as it is.
bool sameIgnoringCase(const std::string& a, const std::string& b);

// True when every sector is sound; else false with the first that is not
// in *refusal, for a change that writes every sector.
bool isWhollySound(const DiskCopy& disk, std::string* refusal);
// A format of a family (named in the refusal) whose disks have no label:
// refused for a label, or for a disk with a sector that is not sound.
bool canFormat(const DiskCopy& disk, const FormatRequest& request, const char* family,
               std::string* refusal);

}  // namespace d88::fs
