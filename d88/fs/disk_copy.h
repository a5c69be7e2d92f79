// One disk of an image held in memory as its DOS sees it, the requests a
// family's writer takes, and reading a disk into such a copy.
//
// A copy allocates its bytes (the disk's size) and one flag a sector.
// Nothing here prints or writes a file.
#pragma once

#include <d88/flat.h>
#include <d88/fs/file_system.h>
#include <d88/fs/logical_disk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88::fs {

struct DiskCopy {
    Geometry geometry;
    std::vector<std::uint8_t> bytes;  // sectorCount() * sectorSize(), by LSN
    // Per LSN: read whole (good state, the layout's size). A sector that is
    // not sound is never written or allocated.
    std::vector<bool> sound;

    std::int64_t sectorCount() const;
    std::int32_t sectorSize() const;
    std::uint8_t* sector(std::int64_t lsn);  // nullptr outside
    const std::uint8_t* sector(std::int64_t lsn) const;
    bool isSound(std::int64_t lsn) const;  // false outside
    std::string variant;  // the reader's variant of the family's layout ("pc88-2d"), "" for its own
};

// A flat image (e.g. made by mformat) as a DiskCopy, every sector sound:
// for tests and mkfs. A flat image shorter than the geometry is padded with
// zeros.
DiskCopy diskCopyOfFlat(const Geometry& geometry, const std::vector<std::uint8_t>& flat);

// Every sector of a logical disk, with where its data lies in the image file
// (*dataPositions, -1 for a sector that is not sound). False when a read of
// the image failed on the way; *copy is then incomplete.
bool readDiskCopy(LogicalDisk& disk, DiskCopy* copy, std::vector<std::int64_t>* dataPositions);

// "C2 H0 R1": where sector lsn of the copy lies, for refusals.
std::string sectorAddressText(const DiskCopy& disk, std::int64_t lsn);
// True when every sector is sound; else false with the first that is not
// in *refusal, for a change that writes every sector.
bool isWhollySound(const DiskCopy& disk, std::string* refusal);
// "1,024", for refusals.
std::string withThousands(std::int64_t value);

// A file to put, as the user gave it.
struct PutRequest {
    std::string directory;  // "" for the root, "SUB/DEEPER" as listed
    std::string name;       // UTF-8: --as, or the host file's name
    std::vector<std::uint8_t> data;
    Timestamp date;  // local time of the host file's modification
    bool replace = false;
    std::string type;                   // Hu-BASIC: "bin", "bas", "asc"; "" to choose by extension
    std::int64_t load = -1, exec = -1;  // Hu-BASIC binary entries
    std::int32_t user = -1;             // CP/M: the user area, -1 for the name's own or 0
};

struct FormatRequest {
    std::string media;  // "2D", "2DD", "2HD"; "" for the geometry's own
    std::string label;
    std::string cpmFormat = "";  // CP/M: the parameter set, as cpmFormats() names it
};

}  // namespace d88::fs
