// The layout of N88-BASIC disks, shared by its reader and its writer: entry
// offsets, attribute bits, FAT values and one row a layout.
#pragma once

#include <d88/flat.h>

#include <cstdint>

namespace d88::fs::n88basic {

// Entry layout (16 bytes): +0x00 name (6 bytes), +0x06 extension (3), +0x09
// attribute (0x80 tokenised BASIC, 0x01 machine code, 0x10 read-only, 0x20
// protected, 0x40 read-after-write), +0x0A first cluster, then five 0xFF.
// First byte 0x00 deleted, 0xFF unused.
inline constexpr std::int32_t kEntrySize = 16;
inline constexpr std::int32_t kNameLength = 6;
inline constexpr std::int32_t kExtensionOffset = 6;
inline constexpr std::int32_t kExtensionLength = 3;
inline constexpr std::int32_t kAttributeOffset = 9;
inline constexpr std::int32_t kClusterOffset = 10;
inline constexpr std::uint8_t kUnusedEntry = 0xFF;
inline constexpr std::uint8_t kDeletedEntry = 0x00;
inline constexpr std::uint8_t kBasic = 0x80;
inline constexpr std::uint8_t kMachineCode = 0x01;
inline constexpr std::uint8_t kReadOnly = 0x10;
inline constexpr std::uint8_t kProtected = 0x20;
inline constexpr std::uint8_t kVerify = 0x40;
inline constexpr std::uint8_t kKnownAttributes =
    kBasic | kMachineCode | kReadOnly | kProtected | kVerify;

// FAT values: the next cluster; 0xC0 + k for the last cluster with k sectors
// used (0xC1-0xC8 on clusters of 8: one more than F-BASIC's 0xC0 + k for
// k + 1); 0xFE reserved; 0xFF free.
inline constexpr std::uint8_t kLastBase = 0xC0;
inline constexpr std::uint8_t kReserved = 0xFE;
inline constexpr std::uint8_t kFree = 0xFF;
inline constexpr std::int32_t kFatCopies = 3;

// One row a layout: where the system track is, as the index of its track in
// flat order, the sectors of its directory, ID and FAT, and the clusters.
struct Layout {
    const char* variant;
    Geometry geometry;
    std::int32_t systemTrack;
    std::int32_t directorySectors;  // R1 on
    std::int32_t clusterSectors;
    std::int32_t clusters;
};

inline constexpr Layout kLayouts[] = {
    {"2D", {40, 2, 16, 1}, 37, 12, 8, 160},
    {"1D", {40, 1, 16, 1}, 18, 12, 8, 80},
    {"2DD", {80, 2, 16, 1}, 80, 12, 16, 160},
    {"2HD", {77, 2, 26, 1}, 70, 22, 26, 154},
};

// The first sector of the system track, its ID sector and FAT copy n (0 on).
inline constexpr std::int64_t systemSectorOf(const Layout& layout) {
    return static_cast<std::int64_t>(layout.systemTrack) * layout.geometry.sectors;
}
inline constexpr std::int64_t idSectorOf(const Layout& layout) {
    return systemSectorOf(layout) + layout.directorySectors;
}
inline constexpr std::int64_t fatSectorOf(const Layout& layout, std::int32_t copy) {
    return idSectorOf(layout) + 1 + copy;
}
// The clusters of the system track, which the FAT holds reserved.
inline constexpr std::int64_t firstSystemClusterOf(const Layout& layout) {
    return systemSectorOf(layout) / layout.clusterSectors;
}
inline constexpr std::int64_t lastSystemClusterOf(const Layout& layout) {
    return (systemSectorOf(layout) + layout.geometry.sectors - 1) / layout.clusterSectors;
}

}  // namespace d88::fs::n88basic
