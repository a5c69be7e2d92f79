// The layout of FM-7 F-BASIC disks, shared by its reader and its writer:
// entry offsets, types, FAT marks, the machine-code frame and one row a layout.
#pragma once

#include <d88/flat.h>

#include <cstdint>

namespace d88::fs::fbasic {

inline constexpr std::int32_t kEntrySize = 32;
inline constexpr std::int32_t kNameLength = 8;
inline constexpr std::int32_t kTypeOffset = 0x0B;
inline constexpr std::int32_t kAsciiOffset = 0x0C;
inline constexpr std::int32_t kRandomOffset = 0x0D;
inline constexpr std::int32_t kClusterOffset = 0x0E;
inline constexpr std::uint8_t kUnusedEntry = 0xFF;
inline constexpr std::uint8_t kDeletedEntry = 0x00;
inline constexpr std::uint8_t kBasic = 0x00;
inline constexpr std::uint8_t kData = 0x01;
inline constexpr std::uint8_t kMachineCode = 0x02;
inline constexpr std::uint8_t kFlagSet = 0xFF;

// FAT: five bytes 0x00 0xFF 0xFF 0xFF 0xFF, then a byte a cluster: the next
// cluster, 0xC0 + k for the last with k + 1 sectors used, 0xFE reserved,
// 0xFF free. The formatter writes 0xE5 as the first byte; it becomes 0x00
// when the first file is written, so a blank disk keeps 0xE5.
inline constexpr std::uint8_t kFatStart[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::uint8_t kFormattedFatStart = 0xE5;
inline constexpr std::int32_t kFatEntriesOffset = 5;
inline constexpr std::uint8_t kLastBase = 0xC0;  // k + 1 sectors: N88-BASIC's rule is k
inline constexpr std::uint8_t kReserved = 0xFE;
inline constexpr std::uint8_t kFree = 0xFF;

// The machine-code header and trailer.
inline constexpr std::uint8_t kHeaderMark = 0x00;
inline constexpr std::int32_t kHeaderSize = 5;
inline constexpr std::uint8_t kTrailerMark[] = {0xFF, 0x00, 0x00};
inline constexpr std::int32_t kTrailerSize = 5;

// One row a layout. Only 2D was checked on real disks; the 2DD row keeps
// 2D's positions with the ID letter and cluster size that descriptions give.
struct Layout {
    const char* variant;
    Geometry geometry;
    char idLetter;
    std::int32_t idSector;
    std::int32_t fatSector;
    std::int32_t directorySector;
    std::int32_t directorySectors;
    std::int32_t dataSector;
    std::int32_t clusterSectors;
    std::int32_t clusters;
};

inline constexpr Layout kLayouts[] = {
    {"2D", {40, 2, 16, 1}, 'S', 2, 32, 35, 29, 64, 8, 152},
    {"2DD", {80, 2, 16, 1}, 'E', 2, 32, 35, 29, 64, 16, 156},
};

}  // namespace d88::fs::fbasic
