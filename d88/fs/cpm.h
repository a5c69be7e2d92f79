// CP/M 2.2 disks: no signature and no FAT, a directory of 32-byte extents
// in the first blocks after the reserved tracks, read by a table of disk
// parameters named as cpmtools names its disk definitions.
#pragma once

#include <d88/fs/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88::fs {

// One machine's parameters. A new machine is a row of cpmFormats().
struct CpmFormat {
    const char* name;  // "x1turbo-2d", as in a cpmtools diskdefs file
    Geometry geometry;
    std::int32_t reservedTracks;  // tracks in flat order: cylinder x heads + head
    std::int32_t blockSize;
    std::int32_t directoryEntries;
    std::int32_t skew;  // 0: sectors in R order
};

const std::vector<CpmFormat>& cpmFormats();

// Detection: the disk has a format's geometry and a plausible directory
// with a file in it; of the formats that differ only in their directory
// size, the largest whose further directory blocks hold entries that no
// file's blocks claim.
bool openCpm(D88Image& image, const DiskShape& shape, bool forced, Volume* volume,
             std::string* reason);
// The disk read with the named format, whatever detection would say; false
// with the reason for a name no row has. readDeleted as the shape's.
bool openCpmFormat(D88Image& image, const char* formatName, Volume* volume, std::string* reason,
                   bool readDeleted = true);
// The formats the selected disk reads as, in the table's order: those of
// its geometry whose directory blocks hold only entries and whose files
// keep no data in them. A disk that more than one fits does not say which
// it was written with.
std::vector<const CpmFormat*> fittingCpmFormats(D88Image& image);

}  // namespace d88::fs
