// Disks with a file system, built in code: a flat sector image wrapped as a
// one-disk D88 image with chosen sectors damaged, and the X1 Hu-BASIC layout
// written byte by byte, so that each test shows the entries and chains that
// matter.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "image_builder.h"

// The sectors of a disk in flat order, and what to make of some of them.
struct FlatDisk {
    std::int32_t cylinders = 40;
    std::int32_t heads = 2;
    std::int32_t sectors = 16;
    std::int32_t sizeCode = 1;
    Bytes bytes;
    // Sector number to the FDC status its record gets.
    std::map<std::int32_t, std::uint8_t> status;
    // Sector numbers whose records are left out.
    std::map<std::int32_t, bool> missing;

    std::int32_t sectorSize() const { return 128 << sizeCode; }
    std::uint8_t* sector(std::int32_t lsn) {
        return bytes.data() +
               static_cast<std::size_t>(lsn) * static_cast<std::size_t>(sectorSize());
    }
};

FlatDisk blankFlatDisk(std::int32_t cylinders, std::int32_t heads, std::int32_t sectors,
                       std::int32_t sizeCode, std::uint8_t fill = 0);
// The D88 image of the disk, one record a sector in R order; a track whose
// sectors are all missing is not in its table.
Bytes d88Of(const FlatDisk& disk);
// Leaves out every track but those named (in flat order: cylinder x heads +
// head), for disks that must stay small.
void keepTracks(FlatDisk& disk, const std::vector<std::int32_t>& tracks);

// A 2D disk with an IPL record and the program it names from sector 1 on,
// over where a Hu-BASIC FAT would be: a boot program and no file system.
FlatDisk huBasicBootOnlyDisk(const Bytes& program);

// A Hu-BASIC disk as the X1 formats it: FAT, directory, IPL record.
class HuBasicDisk {
public:
    enum Layout { k2D, k2DD, k2HD };
    explicit HuBasicDisk(Layout layout = k2D);

    std::int32_t clusterSectors() const { return layout == k2HD ? 26 : 16; }
    // Writes a directory entry into slot (0 to 127, 8 a sector) of the root
    // directory, or of the directory whose first cluster is given.
    void entry(std::int32_t slot, std::uint8_t attribute, const std::string& name,
               const std::string& extension, std::uint16_t size, std::uint16_t startCluster,
               std::int32_t directoryCluster = -1);
    // Writes data into the clusters and links them: the last one's mark
    // names the sectors the data uses.
    void store(const std::vector<std::int32_t>& clusters, const Bytes& data);
    // Sets a FAT entry to a raw value (the next cluster, 0 for free).
    void link(std::int32_t cluster, std::uint16_t value);
    void markLast(std::int32_t cluster, std::int32_t usedSectors);
    std::uint8_t* entryBytes(std::int32_t slot, std::int32_t directoryCluster = -1);

    FlatDisk flat;

private:
    Layout layout;
    std::int32_t fatSector() const { return layout == k2HD ? 28 : 14; }
    std::int32_t directorySector() const { return layout == k2HD ? 32 : 16; }
};

// A FAT12 disk of 512-byte sectors, 18 a track, 2 heads (1.44M), with only
// as many cylinders as asked for: a BPB, two FATs of 9 sectors, 224 root
// entries from sector 19, cluster 2 at sector 33, one sector a cluster.
class Fat12Disk {
public:
    explicit Fat12Disk(std::int32_t cylinders = 80);
    static constexpr std::int32_t kRootSector = 19;
    static std::int32_t sectorOf(std::int32_t cluster) { return 33 + cluster - 2; }

    void setFat(std::int32_t cluster, std::uint16_t value);
    // An 8.3 entry (name is the 11 bytes as stored) in slot of the
    // directory that starts at sector.
    void entry(std::int32_t sector, std::int32_t slot, const std::string& name,
               std::uint8_t attribute, std::uint16_t cluster, std::uint32_t size);
    // The VFAT entries of name for the 8.3 name (its 11 bytes as stored)
    // that is to follow them, from slot on; returns the slot after them.
    std::int32_t longName(std::int32_t sector, std::int32_t slot, const std::u16string& name,
                          const std::string& shortName);

    FlatDisk flat;
};

// An F-BASIC 2D disk: the ID sector, a FAT of free clusters, an empty
// directory; cluster n at sector 64 + 8n.
class FBasicDisk {
public:
    FBasicDisk();
    void entry(std::int32_t slot, const std::string& name, std::uint8_t type, bool ascii,
               std::uint8_t cluster);
    // Writes data into the clusters and links them, the last one's mark
    // naming the sectors used.
    void store(const std::vector<std::int32_t>& clusters, const Bytes& data);
    std::uint8_t* entryBytes(std::int32_t slot) {
        return flat.sector(35 + slot / 8) + (slot % 8) * 32;
    }
    std::uint8_t* fat() { return flat.sector(32) + 5; }

    FlatDisk flat;
};

// An N88-BASIC disk of a layout: its system track's directory, ID sector
// and three FAT copies, the system track's clusters reserved.
class N88BasicDisk {
public:
    enum Layout { k2D, k1D, k2DD, k2HD };
    explicit N88BasicDisk(Layout layout = k2D);
    std::int32_t clusterSectors() const;
    std::int32_t systemSector() const;
    std::int32_t fatSector(std::int32_t copy) const;
    void entry(std::int32_t slot, const std::string& name, const std::string& extension,
               std::uint8_t attribute, std::uint8_t cluster);
    // Into every FAT copy.
    void setFat(std::int32_t cluster, std::uint8_t value);
    void store(const std::vector<std::int32_t>& clusters, const Bytes& data);

    FlatDisk flat;

private:
    Layout layout;
};

// A CP/M 2D disk as X1 turbo and PC-8801 CP/M lay it out: 4 reserved tracks,
// 2 KiB blocks from sector 64 in R order, the directory in the first blocks,
// every byte of a formatted disk 0xE5.
class CpmDisk {
public:
    CpmDisk();
    static std::int32_t sectorOf(std::int32_t block) { return 64 + 8 * block; }
    // An extent in slot (32 bytes each from block 0): user, the name's 8
    // and type's 3 bytes as stored, its extent number, records and blocks.
    void entry(std::int32_t slot, std::uint8_t user, const std::string& name, std::int32_t extent,
               std::uint8_t records, const std::vector<std::uint8_t>& blocks);
    // Writes data into the blocks, one after another.
    void store(const std::vector<std::uint8_t>& blocks, const Bytes& data);
    std::uint8_t* entryBytes(std::int32_t slot) {
        return flat.sector(sectorOf(0) + slot / 8) + (slot % 8) * 32;
    }

    FlatDisk flat;
};

// A 1.44M FAT12 disk of directories nested depth deep, each with a long
// name of 255 characters and two clusters long, holding ".", ".." and the
// next; the deepest is empty.
Fat12Disk nestedFat12Disk(std::int32_t depth);

// A FAT long name and its 8.3 entry from *slot on in the root directory,
// the long-name entries last first as VFAT writes them; *slot ends past them.
void longNamedEntry(Fat12Disk& disk, std::int32_t* slot, const std::u16string& name,
                    const std::string& shortName, std::uint16_t cluster, std::uint32_t size);
