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
    // Per LSN, non-zero when read whole (good state, the layout's size). A
    // sector that is not sound is never written or allocated. A byte each,
    // as copying a disk sets one for each of its sectors.
    std::vector<std::uint8_t> sound;

    std::int64_t sectorCount() const;
    std::int32_t sectorSize() const;
    std::uint8_t* sector(std::int64_t lsn);  // nullptr outside
    const std::uint8_t* sector(std::int64_t lsn) const;
    bool isSound(std::int64_t lsn) const;  // false outside
    std::string variant;  // the reader's variant of the family's layout ("pc88-2d"), "" for its own
    // Set by a writer that counts what it writes: then only the LSNs in
    // written (in any order, perhaps twice) can differ from what was read.
    // Unset, any sector may have changed.
    bool writesCounted = false;
    std::vector<std::int64_t> written;
};

// A flat image (e.g. made by mformat) as a DiskCopy, every sector sound:
// for tests and mkfs. A flat image shorter than the geometry is padded with
// zeros.
DiskCopy diskCopyOfFlat(const Geometry& geometry, const std::vector<std::uint8_t>& flat);

// Every sector of a logical disk, with where its data lies in the image file
// (*dataPositions, -1 for a sector that is not sound). False when a read of
// the image failed on the way; *copy is then incomplete.
bool readDiskCopy(LogicalDisk& disk, DiskCopy* copy, std::vector<std::int64_t>* dataPositions);
// The same from the bytes of the image file that the disk's reader has
// open, read whole (fileSize of them): a sound sector is copied from where
// its data lies there, any other read through the disk. Without a file
// (nullptr), every sector is read through the disk.
bool readDiskCopy(LogicalDisk& disk, const std::uint8_t* file, std::int64_t fileSize,
                  DiskCopy* copy, std::vector<std::int64_t>* dataPositions);

// A file to put, as the user gave it.
struct PutRequest {
    std::string directory;  // "" for the root, "SUB/DEEPER" as listed
    std::string name;       // UTF-8: --as, or the host file's name
    std::vector<std::uint8_t> data;
    Timestamp date;  // local time of the host file's modification
    bool replace = false;
    std::string type;                   // Hu-BASIC: "bin", "bas", "asc"; "" to choose by extension
    std::int64_t load = -1, exec = -1;  // Hu-BASIC binary entries
    bool ascii = false;                 // F-BASIC: the +0x0C byte, 0xFF for a file of text
    bool readOnly = false, protectedFile = false;  // N88-BASIC attribute bits
    std::int32_t user = -1;  // CP/M: the user area, -1 for the name's own or 0
};

struct FormatRequest {
    std::string media;  // "2D", "2DD", "2HD"; "" for the geometry's own
    std::string label;
    std::string cpmFormat = "";  // CP/M: the parameter set, as cpmFormats() names it
};

}  // namespace d88::fs
