// Writes the worst images for a listing. The chain image: one chain of about
// 1 MB of data-less records, no count naming the last, and every track table
// entry pointing somewhere into it, so that an unbounded listing walks it 164
// times. With --disks: 64 disks of about 16 KB, 1 MB in all, each a track of
// 256-byte sectors whose counts promise 65,535 records, so that a walk that
// did not end with its disk would read every later disk as this one's. With
// --long-track: one track of 65,535 data-less records, the most a count names.
#include <cstdio>
#include <cstring>

#include "image_builder.h"

namespace {

constexpr std::int32_t kHeaderSize = 0x2B0;
constexpr std::int32_t kRecordSize = 16;
constexpr std::int32_t kTracks = 164;

constexpr std::int32_t kMostRecords = 65535;

DiskBuilder longTrackDisk(std::int32_t records) {
    const std::vector<SectorRecord> chain(static_cast<std::size_t>(records),
                                          sectorRecord(0, 0, 0, 0, {}, kMostRecords));
    DiskBuilder disk;
    disk.track(0, chain);
    return disk;
}

Bytes chainDisk(std::int32_t records) {
    DiskBuilder disk = longTrackDisk(records);
    for (std::int32_t track = 1; track < kTracks; ++track) {
        disk.trackOffset(track, static_cast<std::uint32_t>(
                                    kHeaderSize + kRecordSize * (records / kTracks) * track));
    }
    return disk.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 3 ? argv[1] : "";
    const bool disks = std::strcmp(mode, "--disks") == 0;
    const bool longTrack = std::strcmp(mode, "--long-track") == 0;
    if (argc != 2 && !disks && !longTrack) {
        std::fputs("Usage: make-chain-image [--disks | --long-track] OUTPUT.d88\n", stderr);
        return 1;
    }
    const char* path = argv[argc - 1];
    Bytes image;
    if (disks) {
        std::vector<SectorRecord> records;
        for (std::int32_t r = 1; r <= 57; ++r) {
            records.push_back(sectorRecord(0, 0, static_cast<std::uint8_t>(r), 1,
                                           sectorData(0, 0, r, 256), 0xFFFF));
        }
        image = concat(std::vector<Bytes>(64, DiskBuilder().track(0, records).bytes()));
    } else if (longTrack) {
        image = longTrackDisk(kMostRecords).bytes();
    } else {
        image = chainDisk(kMostRecords);
    }
    if (!writeFile(path, image)) {
        std::fprintf(stderr, "make-chain-image: %s: can't write the image\n", path);
        return 1;
    }
    return 0;
}
