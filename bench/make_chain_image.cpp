// Writes the worst image for a listing: one chain of about 1 MB of data-less
// records, no count naming the last, and every track table entry pointing
// somewhere into it, so that an unbounded listing walks it 164 times.
#include <cstdio>

#include "image_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: make-chain-image OUTPUT.d88\n", stderr);
        return 1;
    }
    constexpr std::int32_t kRecords = 65535;
    const std::vector<SectorRecord> chain(kRecords, sectorRecord(0, 0, 0, 0, {}, 0xFFFF));
    DiskBuilder disk;
    disk.track(0, chain);
    for (std::int32_t track = 1; track < 164; ++track) {
        disk.trackOffset(track, static_cast<std::uint32_t>(0x2B0 + 16 * (kRecords / 164) * track));
    }
    if (!writeFile(argv[1], disk.bytes())) {
        std::fprintf(stderr, "make-chain-image: %s: can't write the image\n", argv[1]);
        return 1;
    }
    return 0;
}
