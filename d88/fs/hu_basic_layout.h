// The layout of X1 Hu-BASIC disks, shared by its reader and its writer:
// entry offsets, attribute bits, FAT marks and one row a layout.
#pragma once

#include <d88/flat.h>

#include <cstdint>

namespace d88::fs::hubasic {

inline constexpr std::int32_t kEntrySize = 32;
inline constexpr std::int32_t kNameOffset = 0x01;
inline constexpr std::int32_t kNameLength = 13;
inline constexpr std::int32_t kExtensionOffset = 0x0E;
inline constexpr std::int32_t kExtensionLength = 3;
inline constexpr std::int32_t kPasswordOffset = 0x11;
inline constexpr std::int32_t kSizeOffset = 0x12;
inline constexpr std::int32_t kLoadOffset = 0x14;
inline constexpr std::int32_t kExecOffset = 0x16;
inline constexpr std::int32_t kDateOffset = 0x18;
inline constexpr std::int32_t kHourOffset = 0x1B;
inline constexpr std::int32_t kMinuteOffset = 0x1C;
inline constexpr std::int32_t kStartOffset = 0x1E;
inline constexpr std::int32_t kStartMiddleOffset = 0x1F;
inline constexpr std::int32_t kStartHighOffset = 0x1D;
inline constexpr std::int32_t kClusterGroupBits = 7;
inline constexpr std::uint8_t kClusterGroupMask = 0x7F;

inline constexpr std::uint8_t kDeletedEntry = 0x00;
inline constexpr std::uint8_t kEndOfDirectory = 0xFF;
inline constexpr std::uint8_t kBinary = 0x01;
inline constexpr std::uint8_t kBasic = 0x02;
inline constexpr std::uint8_t kAscii = 0x04;
inline constexpr std::uint8_t kHidden = 0x10;
inline constexpr std::uint8_t kVerify = 0x20;
inline constexpr std::uint8_t kReadOnly = 0x40;
inline constexpr std::uint8_t kDirectory = 0x80;
inline constexpr std::uint8_t kKnownAttributes =
    kBinary | kBasic | kAscii | kHidden | kVerify | kReadOnly | kDirectory;
inline constexpr std::uint8_t kNoPassword = 0x20;

// The IPL record at LSN 0 has an entry's layout, but byte 0 is 0x01, the
// extension "Sys", and +0x1E the program's first sector (16 bits), not a
// cluster: the IPL reads the program from there, sector after sector.
inline constexpr std::int64_t kIplSector = 0;
inline constexpr std::uint8_t kIplMark = 0x01;
inline constexpr char kIplExtension[] = "Sys";
inline constexpr std::int32_t kIplStartSectorOffset = kStartOffset;

// FAT values: 0x00 free, 0x01-0x7F the next cluster, 0x80 + k the last
// cluster with k + 1 sectors used. Clusters 0 and 1 are the system area.
inline constexpr std::uint8_t kFree = 0x00;
inline constexpr std::uint8_t kLastMark = 0x80;
inline constexpr std::uint8_t kSystemFirst = 0x01;
inline constexpr std::uint8_t kSystemSecond = 0x8F;
inline constexpr std::int64_t kFirstFileCluster = 2;

// One row a layout. On 2DD and 2HD the FAT is two sectors of 128 entries
// each: byte n of a sector holds entry n's low 7 bits (or its last-cluster
// mark, as on 2D), byte 128 + n the bits above them.
inline constexpr std::int32_t kWideEntriesPerSector = 128;
inline constexpr std::int32_t kWideSectorSize = 2 * kWideEntriesPerSector;
struct Layout {
    const char* variant;
    Geometry geometry;
    std::int32_t fatSector;
    std::int32_t directorySector;
    std::int32_t directorySectors;
    std::int32_t clusterSectors;
    std::int32_t clusters;
    bool wideFat;
    // What the formatter writes: the clusters it marks as the system's
    // (0x01 then 0x8F), and the fill of the sectors outside FAT and directory.
    std::int32_t systemClusters;
    std::uint8_t dataFill;
};

inline constexpr Layout kLayouts[] = {
    {"2D", {40, 2, 16, 1}, 14, 16, 16, 16, 80, false, 2, 0xFF},
    {"2DD", {80, 2, 16, 1}, 14, 16, 16, 16, 160, true, 2, 0xE5},
    {"2HD", {77, 2, 26, 1}, 28, 32, 16, 26, 154, true, 3, 0xE5},
};

}  // namespace d88::fs::hubasic
