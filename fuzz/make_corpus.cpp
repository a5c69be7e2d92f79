// Writes the fuzzers' seed corpus: realistic disks and one image for each odd
// case the reader's tests cover, all built in code.
#include <cstdio>
#include <filesystem>
#include <string>

#include "fs_fixtures.h"
#include "image_builder.h"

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
// file of user 3; the last track is there, so the tracks say 2D.
Bytes cpmSeed() {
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
    keepTracks(disk, {4, 5, 6, 79});
    return d88Of(disk);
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

    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"hu-basic.d88", huBasicSeed()},
        {"fat12.d88", fat12Seed()},
        {"f-basic.d88", fBasicSeed()},
        {"n88-basic.d88", n88BasicSeed()},
        {"cpm.d88", cpmSeed()},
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
