// Writing N88-BASIC disks (PC-8801, and the 1D disks of PC-8001 and PC-6001)
// as its own DOS does: files put, removed and renamed, blank disks formatted.
// A change is made on a scratch copy of the disk, kept only when whole: a
// call that returns false says why in *refusal and changes nothing.
#pragma once

#include <d88/fs/disk_copy.h>

#include <string>

namespace d88::fs::n88basic {

// The name made 6 + 3 characters of JIS X 0201, case kept; clusters taken
// nearest the system track first, the track below before the one above; a
// binary file padded to its sector with 0x00, an ASCII one ended with 0x1A
// unless it fills its last sector. Refused: a directory, a name that can't
// be made, a name taken (unless replace), no room, a full directory, a
// system-track sector that is not sound, FAT copies that differ.
bool put(DiskCopy& disk, const PutRequest& request, std::string* refusal);
// The entry's first byte 0x00, its clusters free (0xFF) in all three FATs.
bool remove(DiskCopy& disk, const std::string& path, bool recursive, std::string* refusal);
// Always refused: N88-BASIC has no directories.
bool makeDirectory(DiskCopy& disk, const std::string& path, const Timestamp& date,
                   std::string* refusal);
// Renames a file in place.
bool move(DiskCopy& disk, const std::string& from, const std::string& to, std::string* refusal);
// What the formatter writes on a data disk of the copy's geometry: 0xFF
// everywhere but the ID sector (0x00) and the system track's clusters in the
// three FATs (0xFE).
bool format(DiskCopy& disk, const FormatRequest& request, std::string* refusal);
// The geometry of 2D, 1D, 2DD or 2HD.
bool geometryOfMedia(const std::string& media, Geometry* geometry);

}  // namespace d88::fs::n88basic
