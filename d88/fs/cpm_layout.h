// CP/M 2.2's directory layout and what a parameter set's numbers give,
// shared by its reader and its writer.
//
// Entry (32 bytes): +0x00 user (0-31; 0xE5 deleted), +0x01 name (8) and
// +0x09 type (3), 7-bit, the type's high bits read-only, system and archive;
// +0x0C EX, +0x0D S1, +0x0E S2, +0x0F RC (records in the last logical
// extent), +0x10 the blocks (16 of 8 bits, or 8 of 16 bits).
#pragma once

#include <d88/d88_image.h>
#include <d88/fs/cpm.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace d88::fs::cpm {

inline constexpr std::int32_t kEntrySize = 32;
inline constexpr std::int32_t kRecordSize = 128;
inline constexpr std::int32_t kRecordsPerExtent = 128;
inline constexpr std::uint8_t kDeleted = 0xE5;
inline constexpr std::int32_t kNameOffset = 1;
inline constexpr std::int32_t kNameLength = 8;
inline constexpr std::int32_t kTypeOffset = 9;
inline constexpr std::int32_t kTypeLength = 3;
inline constexpr std::int32_t kExtentLowOffset = 12;
inline constexpr std::int32_t kLastRecordBytesOffset = 13;
inline constexpr std::int32_t kExtentHighOffset = 14;
inline constexpr std::int32_t kRecordCountOffset = 15;
inline constexpr std::int32_t kBlocksOffset = 16;
inline constexpr std::int32_t kBlocksSize = 16;
inline constexpr std::uint8_t kHighBit = 0x80;
// EX holds the low 5 bits of a logical extent's number, S2 the 6 above them.
inline constexpr std::int32_t kExtentLowBits = 5;
inline constexpr std::uint8_t kExtentLowMask = 0x1F;
inline constexpr std::uint8_t kExtentHighMask = 0x3F;

// What a format's numbers give.
struct Parameters {
    explicit Parameters(const CpmFormat& row) : format(row) {
        const std::int32_t tracks = row.geometry.cylinders * row.geometry.heads;
        sectorsPerBlock = row.blockSize / row.geometry.sectorSize();
        blocks = (tracks - row.reservedTracks) * row.geometry.sectors / sectorsPerBlock;
        wideBlocks = blocks > 256;
        directoryBlocks = (row.directoryEntries * kEntrySize + row.blockSize - 1) / row.blockSize;
        extentMask = row.blockSize / (wideBlocks ? 2048 : 1024) - 1;
        // cpmtools' skew table: each sector skew on from the last, the next
        // free one where that is taken.
        const std::int32_t sectors = row.geometry.sectors;
        for (std::int32_t i = 0, j = 0; i < sectors;
             ++i, j = (j + std::max(row.skew, 1)) % sectors) {
            while (std::find(skewTable.begin(), skewTable.end(), j) != skewTable.end()) {
                j = (j + 1) % sectors;
            }
            skewTable.push_back(j);
        }
    }

    // The disk sector of logical sector number index after the reserved tracks.
    std::int64_t sectorOf(std::int64_t index) const {
        const std::int64_t sectors = format.geometry.sectors;
        return (format.reservedTracks + index / sectors) * sectors +
               skewTable[static_cast<std::size_t>(index % sectors)];
    }
    std::int64_t blockSector(std::int64_t block, std::int32_t i) const {
        return sectorOf(block * sectorsPerBlock + i);
    }
    std::int32_t blocksPerEntry() const { return wideBlocks ? kBlocksSize / 2 : kBlocksSize; }
    std::int64_t blockOf(const std::uint8_t* entry, std::int32_t i) const {
        return wideBlocks ? readLe16(entry + kBlocksOffset + 2 * i) : entry[kBlocksOffset + i];
    }

    const CpmFormat& format;
    std::int32_t sectorsPerBlock = 0;
    std::int32_t blocks = 0;
    bool wideBlocks = false;
    std::int32_t directoryBlocks = 0;
    std::int32_t extentMask = 0;
    std::vector<std::int32_t> skewTable;
};

inline std::int64_t extentOf(const std::uint8_t* entry) {
    return (entry[kExtentLowOffset] & kExtentLowMask) | (entry[kExtentHighOffset] & kExtentHighMask)
                                                            << kExtentLowBits;
}

}  // namespace d88::fs::cpm
