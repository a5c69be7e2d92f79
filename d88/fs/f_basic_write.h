// Writing FM-7 F-BASIC 2D disks as its own DOS does: files put, removed and
// renamed, and blank disks formatted. F-BASIC has no directories.
//
// Each call works on a DiskCopy and allocates only a scratch copy of it (a
// disk's size) and a few strings. On refusal it returns false with the
// reason in *refusal and leaves the copy unchanged.
#pragma once

#include <d88/fs/disk_copy.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88::fs::fbasic {

// The name made 8 characters of JIS X 0201, case kept (matched without
// regard to case); the type from request.type ("bas", "dat", "bin"; "" by
// the extension: .bas and .bin, else dat); clusters first-fit from the
// lowest free one. Refused: a name that can't be made, a name taken (unless
// replace), no room, a full directory, a FAT or directory sector that is not
// sound.
bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal);
// The entry's first byte 0x00, the rest of it kept, its clusters free: the
// file stays recoverable until they are taken again.
bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal);
// Always refused: F-BASIC disks have no directories.
bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal);
// Renames a file.
bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal);
// What the formatter writes: the ID sector, the FAT track, the data area.
bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal);
bool geometryOfMedia(const std::string& media, Geometry* geometry);

// What put stores of the request before the padding of its last sector: a
// machine-code file given load and exec addresses inside its header and
// trailer, an ASCII file ended with 0x1A; else the data as given.
std::vector<std::uint8_t> contentOf(const PutRequest& request);

}  // namespace d88::fs::fbasic
