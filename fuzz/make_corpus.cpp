// Writes the fuzzers' seed corpus: realistic disks, one image for each odd
// case the reader's tests cover and a disk in each other container, all
// built in code.
#include <d88/containers/disk.h>
#include <d88/containers/dsk.h>
#include <d88/containers/hfe.h>
#include <d88/containers/imd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "image_builder.h"
#include "teledisk_image.h"

namespace {

// A sector whose data names it, with a chosen size and sector count.
SectorRecord sector(std::uint8_t c, std::uint8_t h, std::uint8_t r, std::uint8_t n,
                    std::size_t size, std::int32_t count = -1) {
    return sectorRecord(c, h, r, n, sectorData(c, h, r, static_cast<std::int32_t>(size)), count);
}

Bytes disk2hd() {
    DiskBuilder disk;
    disk.name("2HD").mediaType(0x20);
    for (std::int32_t track = 0; track < 154; ++track) {
        disk.track(track, regularTrack(track / 2, track % 2, 1, 8, 3));
    }
    return disk.bytes();
}

// Only the tracks the tool reads, so that mutations hit them often.
DiskBuilder toolTracks() {
    DiskBuilder disk;
    for (std::int32_t track : {35, 36, 37, 38, 45}) {
        disk.track(track, regularTrack(track / 2, track % 2, 1, 16));
    }
    return disk;
}

Bytes withLe32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    putLe32(bytes, offset, value);
    return bytes;
}

// File systems on as few cylinders as hold their tables and files, so that
// the seeds stay within the fuzzers' input size.
Bytes huBasicSeed() {
    HuBasicDisk disk;
    disk.flat = blankFlatDisk(3, 2, 16, 1);
    HuBasicDisk full;
    std::copy(full.flat.bytes.begin(), full.flat.bytes.begin() + 32 * 256, disk.flat.bytes.begin());
    disk.entry(0, 0x01, "Bin", "Bin", 600, 2);
    disk.store({2}, sectorData(1, 0, 1, 600));
    disk.entry(1, 0x04, "Text", "Asc", 0, 3);
    disk.store({3}, Bytes{'A', 0x0D, 0xB1, 0x1A});
    disk.entry(2, 0x80, "Dir", "", 0, 4);
    disk.store({4}, Bytes(256, 0xFF));
    disk.entry(0, 0x02, "Inner", "Bas", 20, 5, 4);
    disk.store({5}, Bytes(20, 0x42));
    disk.entry(3, 0x01, "Loop", "Bin", 4000, 5);
    return d88Of(disk.flat);
}

Bytes fat12Seed() {
    Fat12Disk disk(2);
    disk.entry(Fat12Disk::kRootSector, 0, "HELLO   TXT", 0x20, 2, 700);
    disk.setFat(2, 3);
    disk.setFat(3, 0xFFF);
    disk.entry(Fat12Disk::kRootSector, 1, "SUB        ", 0x10, 4, 0);
    disk.setFat(4, 0xFFF);
    disk.entry(Fat12Disk::sectorOf(4), 0, ".          ", 0x10, 4, 0);
    disk.entry(Fat12Disk::sectorOf(4), 1, "..         ", 0x10, 0, 0);
    disk.entry(Fat12Disk::sectorOf(4), 2, "INNER   BIN", 0x01, 5, 100);
    disk.setFat(5, 0xFFF);
    return d88Of(disk.flat);
}

// The checksum of an 8.3 name that each of its long-name entries carries.
std::uint8_t shortNameChecksum(const std::string& shortName) {
    std::uint8_t sum = 0;
    for (const char character : shortName) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                        static_cast<std::uint8_t>(character));
    }
    return sum;
}

// Writes the long name (UTF-16 units) of the 8.3 entry that follows it into
// the root directory, from slot on, last part first as FAT keeps them;
// returns the slot of the 8.3 entry.
std::int32_t longNameEntries(Fat12Disk& disk, std::int32_t slot,
                             const std::vector<std::uint16_t>& name, const std::string& shortName) {
    constexpr std::int32_t kEntrySize = 32;
    constexpr std::int32_t kEntriesPerSector = 512 / kEntrySize;
    constexpr std::uint8_t kLastPart = 0x40;
    constexpr std::uint8_t kLongNameAttribute = 0x0F;
    constexpr std::int32_t kAttributeOffset = 0x0B;
    constexpr std::int32_t kChecksumOffset = 0x0D;
    constexpr std::int32_t kUnitsPerPart = 13;
    constexpr std::int32_t kUnitOffsets[kUnitsPerPart] = {1,  3,  5,  7,  9,  14, 16,
                                                          18, 20, 22, 24, 28, 30};
    std::vector<std::uint16_t> units = name;
    units.push_back(0x0000);
    const std::int32_t parts =
        (static_cast<std::int32_t>(units.size()) + kUnitsPerPart - 1) / kUnitsPerPart;
    units.resize(static_cast<std::size_t>(parts * kUnitsPerPart), 0xFFFF);
    for (std::int32_t part = parts; part >= 1; --part, ++slot) {
        std::uint8_t* entry = disk.flat.sector(Fat12Disk::kRootSector + slot / kEntriesPerSector) +
                              slot % kEntriesPerSector * kEntrySize;
        std::fill(entry, entry + kEntrySize, 0);
        entry[0] = static_cast<std::uint8_t>(part | (part == parts ? kLastPart : 0));
        entry[kAttributeOffset] = kLongNameAttribute;
        entry[kChecksumOffset] = shortNameChecksum(shortName);
        for (std::int32_t i = 0; i < kUnitsPerPart; ++i) {
            const std::uint16_t unit =
                units[static_cast<std::size_t>((part - 1) * kUnitsPerPart + i)];
            entry[kUnitOffsets[i]] = static_cast<std::uint8_t>(unit & 0xFF);
            entry[kUnitOffsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
    }
    return slot;
}

// Long names of two parts and of one with characters beyond ASCII, and a
// part whose checksum belongs to no 8.3 entry.
Bytes fat12LongNamesSeed() {
    Fat12Disk disk(2);
    const std::string text = "A long file name.txt";
    std::int32_t slot = longNameEntries(
        disk, 0, std::vector<std::uint16_t>(text.begin(), text.end()), "ALONGF~1TXT");
    disk.entry(Fat12Disk::kRootSector, slot++, "ALONGF~1TXT", 0x20, 2, 600);
    disk.setFat(2, 3);
    disk.setFat(3, 0xFFF);
    slot = longNameEntries(disk, slot, {0x3042, 0x3044, '.', 'b', 'i', 'n'}, "__~1    BIN");
    disk.entry(Fat12Disk::kRootSector, slot++, "__~1    BIN", 0x01, 4, 10);
    disk.setFat(4, 0xFFF);
    slot = longNameEntries(disk, slot, {'o', 'r', 'p', 'h', 'a', 'n'}, "NOSUCH     ");
    disk.entry(Fat12Disk::kRootSector, slot, "SHORT   TXT", 0x20, 0, 0);
    return d88Of(disk.flat);
}

Bytes fBasicSeed() {
    FBasicDisk disk;
    Bytes program = {0x00, 0x00, 0x10, 0x60, 0x00};
    program.resize(5 + 16, 0x42);
    program.insert(program.end(), {0xFF, 0x00, 0x00, 0x60, 0x00});
    disk.entry(0, "GAME", 0x02, false, 0);
    disk.store({0}, program);
    disk.entry(1, "TEXT", 0x00, true, 1);
    disk.store({1, 2}, Bytes(300, 'A'));
    keepTracks(disk.flat, {0, 1, 2, 3, 4});
    return d88Of(disk.flat);
}

Bytes n88BasicSeed() {
    N88BasicDisk disk;
    disk.entry(0, "PROG", "BAS", 0x80, 0);
    disk.store({0, 1}, Bytes(2100, 0x42));
    disk.entry(1, "TEXT", "", 0x00, 2);
    disk.store({2}, Bytes{'A', 0x0D, 0x0A, 0x1A});
    keepTracks(disk.flat, {0, 1, 37});
    return d88Of(disk.flat);
}

// An X1 turbo CP/M directory with two extents of one file in user 0 and a
// file of user 3; the last track is there, so the tracks say 2D. With
// largerDirectory, a file in the second directory block too, which makes the
// disk the PC-88's format of twice the entries.
Bytes cpmSeed(bool largerDirectory) {
    FlatDisk disk = blankFlatDisk(40, 2, 16, 1, 0xE5);
    std::uint8_t* directory = disk.sector(64);
    const std::uint8_t first[32] = {0,   'B', 'I', 'G', ' ', ' ', ' ', ' ', ' ', 'B', 'I',
                                    'N', 1,   0,   0,   128, 2,   3,   4,   5,   6,   7,
                                    8,   9,   10,  11,  12,  13,  14,  15,  16,  17};
    const std::uint8_t second[32] = {0,   'B', 'I', 'G', ' ', ' ', ' ', ' ', ' ',
                                     'B', 'I', 'N', 2,   0,   0,   16,  18};
    const std::uint8_t other[32] = {3,   'T', 'X', 'T', ' ', ' ', ' ', ' ', ' ',
                                    'T', 'X', 'T', 0,   5,   0,   1,   19};
    std::copy(first, first + 32, directory);
    std::copy(second, second + 32, directory + 32);
    std::copy(other, other + 32, directory + 64);
    if (largerDirectory) {
        const std::uint8_t further[32] = {1,   'M', 'O', 'R', 'E', ' ', ' ', ' ', ' ',
                                          'D', 'A', 'T', 0,   0,   0,   8,   20};
        constexpr std::size_t kSecondBlock = 2048;
        std::copy(further, further + 32, directory + kSecondBlock);
    }
    keepTracks(disk, {4, 5, 6, 79});
    return d88Of(disk);
}

// Tokenised BASIC programs of a few lines, with each dialect's number
// forms, text and line references, for fuzz_basic.
void appendWord(Bytes& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

Bytes huBasicProgram() {
    const std::vector<std::pair<std::uint16_t, Bytes>> lines = {
        {10,
         {0x8F, ' ', '"', 0xB1, '"', ';', 0x15, 0x81, 0xC0, 0x00, 0x00, 0x00, ',', 0x0F, 0xFF,
          0x00}},
        {20, {0x80, 0x0B, 0x0A, 0x00, ':', '\'', 0x8A, 0xBF}},
    };
    Bytes bytes;
    for (const auto& [number, tokens] : lines) {
        appendWord(bytes, tokens.size() + 5);
        appendWord(bytes, number);
        bytes.insert(bytes.end(), tokens.begin(), tokens.end());
        bytes.push_back(0);
    }
    appendWord(bytes, 0);
    return bytes;
}

// Line 20 runs line 10 through a line pointer, at byte 4 of its tokens.
Bytes linkedProgram(bool msx) {
    const Bytes single = msx ? Bytes{0x1D, 0x41, 0x15, 0x00, 0x00} : Bytes{0x1D, 0, 0, 0x40, 0x81};
    const Bytes tail = {',', 0x0C, 0xFF, 0x00, ':', 0x84, ' ', '1', ',', '"', ':', '"'};
    Bytes first = {0x91, ' '};
    first.insert(first.end(), single.begin(), single.end());
    first.insert(first.end(), tail.begin(), tail.end());
    const Bytes second = {
        0x8A, ' ', 0x0D, 0x00, 0x00, ':', 0x8F, msx ? std::uint8_t{0xE6} : std::uint8_t{0xE9}, 'A'};
    Bytes bytes;
    if (msx) {
        bytes.push_back(0xFF);
    }
    const std::size_t base = msx ? 0x8000 : 0xC000;
    const std::size_t firstLine = bytes.size();
    std::size_t pointer = 0;
    std::uint16_t number = 10;
    for (const Bytes& tokens : {first, second}) {
        appendWord(bytes, base + bytes.size() + 4 + tokens.size() + 1);
        appendWord(bytes, number);
        pointer = bytes.size() + 3;
        bytes.insert(bytes.end(), tokens.begin(), tokens.end());
        bytes.push_back(0);
        number = 20;
    }
    appendWord(bytes, 0);
    bytes[pointer] = static_cast<std::uint8_t>((base + firstLine) & 0xFF);
    bytes[pointer + 1] = static_cast<std::uint8_t>((base + firstLine) >> 8);
    return bytes;
}

// A disk of one cylinder, two sides, for the container readers: a deleted
// record, a data CRC error and an ID with no data field among sound ones.
d88::containers::Disk containerDisk() {
    using d88::containers::Condition;
    using d88::containers::Record;
    d88::containers::Disk disk;
    disk.name = "SEED";
    for (const std::int32_t head : {0, 1}) {
        d88::containers::Track track{0, head, {}};
        for (std::uint8_t r = 1; r <= 4; ++r) {
            Record record;
            record.h = static_cast<std::uint8_t>(head);
            record.r = r;
            record.n = 1;
            record.data = sectorData(0, head, r, 256);
            track.records.push_back(std::move(record));
        }
        disk.tracks.push_back(std::move(track));
    }
    disk.tracks[0].records[2].deleted = true;
    disk.tracks[0].records[3].condition = Condition::kDataCrcError;
    disk.tracks[1].records[3].condition = Condition::kNoData;
    disk.tracks[1].records[3].data.clear();
    return disk;
}

// A plain DSK of the disk's first track: every sector in a slot of the
// size its track's size code gives, no byte counts of its own.
Bytes plainDsk(const d88::containers::Disk& disk) {
    constexpr std::size_t kBlockSize = 256;
    constexpr std::size_t kSlotSize = 256;
    const d88::containers::Track& track = disk.tracks[0];
    Bytes bytes(kBlockSize, 0);
    const char signature[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(bytes.data(), signature, sizeof signature - 1);
    bytes[0x30] = 1;
    bytes[0x31] = 1;
    const std::size_t blockSize = kBlockSize + kSlotSize * track.records.size();
    bytes[0x32] = static_cast<std::uint8_t>(blockSize & 0xFF);
    bytes[0x33] = static_cast<std::uint8_t>(blockSize >> 8);
    Bytes info(kBlockSize, 0);
    const char trackSignature[] = "Track-Info\r\n";
    std::memcpy(info.data(), trackSignature, sizeof trackSignature - 1);
    info[0x14] = 1;
    info[0x15] = static_cast<std::uint8_t>(track.records.size());
    info[0x16] = 0x2A;
    info[0x17] = 0xE5;
    Bytes data;
    for (std::size_t i = 0; i < track.records.size(); ++i) {
        const d88::containers::Record& record = track.records[i];
        std::uint8_t* entry = info.data() + 0x18 + 8 * i;
        entry[0] = record.c;
        entry[1] = record.h;
        entry[2] = record.r;
        entry[3] = record.n;
        Bytes slot = record.data;
        slot.resize(kSlotSize, 0xE5);
        data.insert(data.end(), slot.begin(), slot.end());
    }
    return concat({bytes, info, data});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make-fuzz-corpus DIRECTORY\n", stderr);
        return 1;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const Bytes small = toolTracks().bytes();
    std::vector<SectorRecord> oddRecords = {
        sector(17, 1, 1, 1, 0, 0),   sector(17, 1, 1, 1, 300, 2), sector(17, 1, 1, 1, 256, 5),
        sector(17, 1, 2, 2, 100, 1), sector(17, 1, 3, 1, 256, 0),
    };
    // The same ID twice with other data: the search takes the first.
    std::vector<SectorRecord> duplicateIds = regularTrack(17, 1, 1, 16);
    duplicateIds.insert(duplicateIds.begin() + 1, sectorRecord(17, 1, 1, 1, Bytes(256, 0x55)));
    std::vector<SectorRecord> bigEndianCounts = regularTrack(17, 1, 1, 16);
    for (SectorRecord& record : bigEndianCounts) {
        record.sectorCount = 16 << 8;
    }
    std::vector<SectorRecord> emptyRecords(4000, sector(0, 0, 0, 0, 0));
    // Files written with a 160-entry table start their first track at 0x2A0,
    // so the last four entries are that track's first record header.
    DiskBuilder shortTable;
    shortTable.tableEntries(160)
        .track(0, regularTrack(0, 0, 1, 16))
        .track(1, regularTrack(0, 1, 1, 16));

    const d88::containers::Disk containers = containerDisk();
    d88::containers::LossCounts losses;

    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"disk.imd", d88::containers::writeImd(containers, 0, &losses)},
        {"disk.edsk", d88::containers::writeExtendedDsk(containers, &losses)},
        {"plain.dsk", plainDsk(containers)},
        {"disk.hfe", d88::containers::writeHfe(containers, {}, &losses)},
        {"plain.td0", telediskImage(containers, false)},
        {"compressed.td0", telediskImage(containers, true)},
        {"hu-basic.d88", huBasicSeed()},
        {"fat12.d88", fat12Seed()},
        {"f-basic.d88", fBasicSeed()},
        {"n88-basic.d88", n88BasicSeed()},
        {"fat12-long-names.d88", fat12LongNamesSeed()},
        {"cpm.d88", cpmSeed(false)},
        {"cpm-pc88.d88", cpmSeed(true)},
        {"2d.d88", regular2dDisk().bytes()},
        {"2hd.d88", disk2hd()},
        {"tool-tracks.d88", small},
        {"three-disks.d88", concat({small, DiskBuilder().name("SECOND").bytes(), small})},
        {"header-cut.d88", Bytes(small.begin(), small.begin() + 687)},
        {"tracks-cut.d88", Bytes(small.begin(), small.begin() + 5000)},
        {"size-zero.d88", withLe32(DiskBuilder().bytes(), 0x1C, 0)},
        {"size-negative.d88", concat({withLe32(small, 0x1C, 0x80000000u), small})},
        {"size-overflow.d88", concat({small, withLe32(small, 0x1C, 0x7FFFFFFFu), small})},
        {"track-offsets-odd.d88", toolTracks()
                                      .trackOffset(35, 0x80000000u)
                                      .trackOffset(36, 0x0C)
                                      .trackOffset(37, static_cast<std::uint32_t>(small.size()))
                                      .trackOffset(38, 0xFFFFFFF0u)
                                      .bytes()},
        {"odd-records.d88", toolTracks().track(35, oddRecords).bytes()},
        {"duplicate-ids.d88", toolTracks().track(35, duplicateIds).bytes()},
        {"big-endian-counts.d88", toolTracks().track(35, bigEndianCounts).bytes()},
        {"many-empty-records.d88", toolTracks().track(45, emptyRecords).bytes()},
        {"table-of-160.d88", shortTable.bytes()},
        {"hu-basic.bas", huBasicProgram()},
        {"n88-basic.bas", linkedProgram(false)},
        {"msx-basic.bas", linkedProgram(true)},
    };
    for (const auto& seed : seeds) {
        const std::string path = dir + "/" + seed.name;
        if (!writeFile(path, seed.bytes)) {
            std::fprintf(stderr, "make-fuzz-corpus: %s: can't write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
