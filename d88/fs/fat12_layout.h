// FAT12's layout, shared by its reader and its writer: the BPB's and an
// entry's offsets, the FAT's values, and the BPB as both read it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace d88::fs::fat12_layout {

constexpr std::int32_t kBytesPerSectorOffset = 0x0B;
constexpr std::int32_t kSectorsPerClusterOffset = 0x0D;
constexpr std::int32_t kReservedSectorsOffset = 0x0E;
constexpr std::int32_t kFatCountOffset = 0x10;
constexpr std::int32_t kRootEntriesOffset = 0x11;
constexpr std::int32_t kSectorCountOffset = 0x13;
constexpr std::int32_t kMediaOffset = 0x15;
constexpr std::int32_t kSectorsPerFatOffset = 0x16;
constexpr std::int32_t kSectorsPerTrackOffset = 0x18;
constexpr std::int32_t kHeadsOffset = 0x1A;
constexpr std::int32_t kLargeSectorCountOffset = 0x20;
constexpr std::int32_t kBpbEnd = 0x24;

constexpr std::int32_t kEntrySize = 32;
constexpr std::int32_t kNameLength = 8;
constexpr std::int32_t kExtensionOffset = 8;
constexpr std::int32_t kExtensionLength = 3;
constexpr std::int32_t kAttributeOffset = 0x0B;
// Windows NT marks an 8.3 name that is all lower case here, base and
// extension apart, rather than give it a long name.
constexpr std::int32_t kCaseOffset = 0x0C;
constexpr std::uint8_t kLowerCaseBase = 0x08;
constexpr std::uint8_t kLowerCaseExtension = 0x10;
// Written as MS-DOS 7 writes them; no reader here looks at them.
constexpr std::int32_t kCreateTimeOffset = 0x0E;
constexpr std::int32_t kCreateDateOffset = 0x10;
constexpr std::int32_t kAccessDateOffset = 0x12;
constexpr std::int32_t kTimeOffset = 0x16;
constexpr std::int32_t kDateOffset = 0x18;
constexpr std::int32_t kClusterOffset = 0x1A;
constexpr std::int32_t kSizeOffset = 0x1C;

constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kDeletedEntry = 0xE5;
// A name whose first byte is 0xE5 stores it as 0x05.
constexpr std::uint8_t kEscapedE5 = 0x05;
constexpr std::uint8_t kDot = 0x2E;
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kLongName = 0x0F;
constexpr std::uint8_t kUnusedAttributes = 0xC0;

// VFAT entries: +0x00 order (0x40 on the last, which comes first), +0x01 five
// UTF-16 units, +0x0D checksum of the 8.3 name, +0x0E six, +0x1C two.
constexpr std::uint8_t kLastLongEntry = 0x40;
constexpr std::int32_t kChecksumOffset = 0x0D;
constexpr std::int32_t kUnitsPerLongEntry = 13;
constexpr std::int32_t kUnitOffsets[kUnitsPerLongEntry] = {1,  3,  5,  7,  9,  14, 16,
                                                           18, 20, 22, 24, 28, 30};
constexpr std::int32_t kMaxLongEntries = 20;

// FAT values.
constexpr std::int32_t kFirstCluster = 2;
constexpr std::int32_t kFree = 0x000;
constexpr std::int32_t kFirstReservedValue = 0xFF0;  // 0xFF0-0xFF6 reserved, 0xFF7 bad
constexpr std::int32_t kFirstLastValue = 0xFF8;
constexpr std::int32_t kBadCluster = 0xFF7;
// The last-cluster mark a DOS writes.
constexpr std::int32_t kEndOfChain = 0xFFF;
// FAT12 names at most 4,084 clusters; more is FAT16.
constexpr std::int32_t kMaxClusters = 4084;
constexpr std::uint8_t kLowestMedia = 0xF0;

struct Bpb {
    std::int32_t bytesPerSector = 0;
    std::int32_t sectorsPerCluster = 0;
    std::int32_t reservedSectors = 0;
    std::int32_t fatCount = 0;
    std::int32_t rootEntries = 0;
    std::int64_t sectorCount = 0;
    std::uint8_t media = 0;
    std::int32_t sectorsPerFat = 0;
    std::int32_t sectorsPerTrack = 0;
    std::int32_t heads = 0;

    std::int64_t rootSector() const {
        return reservedSectors + static_cast<std::int64_t>(fatCount) * sectorsPerFat;
    }
    std::int64_t rootSectors() const {
        return (static_cast<std::int64_t>(rootEntries) * kEntrySize + bytesPerSector - 1) /
               bytesPerSector;
    }
    std::int64_t dataSector() const { return rootSector() + rootSectors(); }
    std::int64_t clusters() const { return (sectorCount - dataSector()) / sectorsPerCluster; }
};

inline bool isPowerOfTwo(std::int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

inline std::uint8_t shortNameChecksum(const std::uint8_t* name) {
    std::uint8_t sum = 0;
    for (std::int32_t i = 0; i < kNameLength + kExtensionLength; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

// The 12-bit values of clusters 0 on from the FAT's bytes, into values
// (its size the clusters wanted), as far as each lies whole in fatBytes;
// the count decoded. Two clusters share three bytes, so they are taken in
// pairs.
inline std::size_t decodeFat(const std::uint8_t* bytes, std::int64_t fatBytes,
                             std::vector<std::int32_t>& values) {
    const std::int64_t count = static_cast<std::int64_t>(values.size());
    // The whole pairs of values that both the table and the bytes hold,
    // counted first so that the loop tests nothing else.
    const std::int64_t pairs = std::max<std::int64_t>(0, std::min(count / 2, fatBytes / 3));
    std::int32_t* value = values.data();
    const std::uint8_t* pair = bytes;
    for (std::int64_t i = 0; i < pairs; ++i, value += 2, pair += 3) {
        value[0] = pair[0] | ((pair[1] & 0x0F) << 8);
        value[1] = (pair[1] >> 4) | (pair[2] << 4);
    }
    std::int64_t cluster = 2 * pairs;
    const std::int64_t at = 3 * pairs;  // cluster * 3 / 2
    // The pairs end at an even cluster, whose value may still lie whole.
    if (cluster < count && at + 1 < fatBytes) {
        values[static_cast<std::size_t>(cluster)] = bytes[at] | ((bytes[at + 1] & 0x0F) << 8);
        ++cluster;
    }
    return static_cast<std::size_t>(cluster);
}

// The 8.3 name of an entry in the disk's bytes, as it is listed: its
// padding gone, a dot before an extension, a first byte of 0x05 given back
// as the 0xE5 it stands for and, withCase, ASCII letters in lower case where
// the entry's case bits say so.
std::string shortNameBytes(const std::uint8_t* entry, bool withCase);

// The BPB of sector 0 (of 128 << sizeCode bytes), checked against itself
// and the disk; false with the reason.
bool parseBpb(const std::vector<std::uint8_t>& sector, std::int32_t sizeCode, Bpb* bpb,
              std::string* reason);

// UTF-16 units to UTF-8, up to a NUL; a lone surrogate becomes U+FFFD.
// shown: the characters a terminal would act on rather than show are
// written as \xHH of their UTF-8 bytes, as a byte without a mapping is.
std::string utf16ToUtf8(const std::vector<std::uint16_t>& units, bool shown);

// The UTF-8 of one code point: long names are UTF-16 on the disk.
inline void appendUtf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace d88::fs::fat12_layout
