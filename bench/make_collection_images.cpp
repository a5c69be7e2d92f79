// Writes one image of each kind that real collections hold besides plain 2D
// disks, for bench/collection.sh to copy into a mix: several disks in one
// file, a disk of tens of thousands of data-less records, an FM Towns FAT12
// data disk, an MZ disk whose second side's IDs say head 0, a disk of blank
// track slots and one never formatted.
#include <d88/fs/fat12_write.h>

#include <cstdio>
#include <string>

#include "fs_fixtures.h"
#include "image_builder.h"

namespace {

constexpr std::int32_t kCylinders2d = 40;
constexpr std::int32_t kSectors2d = 16;
// 80 tracks of 407: 32,560 records, each of no data and the same ID, as a
// copy-protected disk's tracks are read.
constexpr std::int32_t kLongTracks = 80;
constexpr std::int32_t kRecordsPerLongTrack = 407;
constexpr std::int32_t kFilesOnTowns = 20;
// What the blank slot of a 2D track holds: one record of zeros, count 0.
constexpr std::int32_t kBlankSlotBytes = 5616;
constexpr std::size_t kMediaTypeOffset = 0x1B;
constexpr std::uint8_t kMedia2hd = 0x20;

Bytes zeroRecordDisk() {
    DiskBuilder disk;
    disk.name("PROTECTED");
    for (std::int32_t track = 0; track < kLongTracks; ++track) {
        const auto c = static_cast<std::uint8_t>(track / 2);
        const auto h = static_cast<std::uint8_t>(track % 2);
        disk.track(track, std::vector<SectorRecord>(static_cast<std::size_t>(kRecordsPerLongTrack),
                                                    sectorRecord(c, h, 1, 0, {})));
    }
    return disk.bytes();
}

bool townsDisk(Bytes* image, std::string* why) {
    d88::fs::DiskCopy disk;
    if (!d88::fs::fat12::format(disk, {"2HD-1024", "TOWNS"}, why)) {
        return false;
    }
    for (std::int32_t i = 0; i < kFilesOnTowns; ++i) {
        d88::fs::PutRequest file;
        file.name = "FILE" + std::to_string(i) + ".DAT";
        file.data = sectorData(0, 0, i, 1024 * (i + 1));
        if (!d88::fs::fat12::put(disk, file, why)) {
            return false;
        }
    }
    FlatDisk flat;
    flat.cylinders = disk.geometry.cylinders;
    flat.heads = disk.geometry.heads;
    flat.sectors = disk.geometry.sectors;
    flat.sizeCode = disk.geometry.sizeCode;
    flat.bytes = disk.bytes;
    *image = d88Of(flat);
    (*image)[kMediaTypeOffset] = kMedia2hd;
    return true;
}

Bytes mzDisk() {
    DiskBuilder disk;
    disk.name("MZ");
    for (std::int32_t cylinder = 0; cylinder < kCylinders2d; ++cylinder) {
        for (std::int32_t head = 0; head < 2; ++head) {
            disk.track(2 * cylinder + head, regularTrack(cylinder, 0, 1, kSectors2d));
        }
    }
    return disk.bytes();
}

Bytes blankDisk() {
    DiskBuilder disk;
    disk.name("BLANK");
    for (std::int32_t track = 0; track < 2 * kCylinders2d; ++track) {
        disk.track(track, {sectorRecord(0, 0, 0, 0, Bytes(kBlankSlotBytes, 0), 0, 0)});
    }
    return disk.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make-collection-images DIRECTORY\n", stderr);
        return 1;
    }
    const std::string directory = argv[1];
    Bytes towns;
    std::string why;
    if (!townsDisk(&towns, &why)) {
        std::fprintf(stderr, "make-collection-images: the FM Towns disk: %s\n", why.c_str());
        return 1;
    }
    const Bytes plain = regular2dDisk().bytes();
    const std::pair<const char*, Bytes> images[] = {
        {"multi-disk.d88", concat({plain, plain, plain, plain})},
        {"zero-records.d88", concat({plain, zeroRecordDisk()})},
        {"towns.d88", towns},
        {"mz.d88", mzDisk()},
        {"blank.d88", blankDisk()},
        {"unformatted.d88", DiskBuilder().name("UNFORMATTED").bytes()},
    };
    for (const auto& [name, bytes] : images) {
        const std::string path = directory + "/" + name;
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "make-collection-images: %s: can't write the image\n",
                         path.c_str());
            return 1;
        }
    }
    return 0;
}
