// One disk of an image held in memory as its DOS sees it, and what a write
// to its file system asks for: the shared ground of every family's writer.
//
// A DiskCopy owns its bytes (it allocates them); nothing here reads or
// writes a file.
#pragma once

#include <d88/flat.h>
#include <d88/fs/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88::fs {

struct DiskCopy {
    Geometry geometry;
    // sectorCount() * sectorSize() bytes, by LSN as LogicalDisk numbers them.
    std::vector<std::uint8_t> bytes;
    // Per LSN: read whole (good state, the layout's size). An unsound
    // sector must never be written or allocated.
    std::vector<bool> sound;

    std::int64_t sectorCount() const;
    std::int32_t sectorSize() const;
    // nullptr outside the disk.
    std::uint8_t* sector(std::int64_t lsn);
    const std::uint8_t* sector(std::int64_t lsn) const;
    // false outside the disk.
    bool isSound(std::int64_t lsn) const;
};

// A flat image (e.g. made by mformat) as a DiskCopy, every sector sound: for
// tests and mkfs. A flat image shorter than the geometry is padded with zeros.
DiskCopy diskCopyOfFlat(const Geometry& geometry, const std::vector<std::uint8_t>& flat);

struct PutRequest {
    std::string directory;  // "" for the root, "SUB/DEEPER" as listed
    std::string name;       // UTF-8, as the user gave it
    std::vector<std::uint8_t> data;
    Timestamp date;  // local time of the host file's modification
    bool replace = false;
    std::string type;                   // Hu-BASIC: "bin", "bas", "asc"; "" to choose by extension
    std::int64_t load = -1, exec = -1;  // Hu-BASIC binary entries
};

struct FormatRequest {
    std::string media;
    std::string label;
};

}  // namespace d88::fs
