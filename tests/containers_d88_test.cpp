// The D88 writer of records as they are given: the bytes of a track with
// every attribute, and the disks it refuses.
#include <d88/writer.h>

#include "test_support.h"

namespace {

using d88::DiskToWrite;
using d88::RecordToWrite;
using d88::TrackToWrite;

// Hands records to writeDisk and compares the bytes it emits with an image DiskBuilder makes on
// its own, then checks that impossible disks are refused before a byte comes out. Both tests go
// through write(), whose sink appends to the caller's vector and returns true, so a false result
// comes from the writer. The vector is not cleared here, so a caller passes an empty one.
bool write(const DiskToWrite& disk, const std::vector<TrackToWrite>& tracks, Bytes* bytes) {
    return d88::writeDisk(disk, tracks, [bytes](const std::uint8_t* data, std::size_t length) {
        bytes->insert(bytes->end(), data, data + length);
        return true;
    });
}

TEST(ContainersD88, RecordsAreWrittenAsGiven) {
    // Size code 5 stands for 128 << 5 = 4096 bytes, yet 300 are given, and the ID's 7 and 9 differ
    // from the track's 3 and 1. The writer must correct neither.
    RecordToWrite first{7, 9, 0xF1, 5, 0x40, 0x10, 0xB0, Bytes(300, 0x5A)};
    RecordToWrite second{0, 1, 2, 1, 0x00, 0x00, 0xF0, {}};
    DiskToWrite disk;
    disk.name = "RECORDS";
    disk.mediaType = d88::kMedia2HD;
    disk.writeProtected = true;
    Bytes bytes;
    ASSERT_TRUE(write(disk, {TrackToWrite{3, 1, {first, second}}}, &bytes));
    SectorRecord wantedFirst = sectorRecord(7, 9, 0xF1, 5, Bytes(300, 0x5A));
    wantedFirst.density = 0x40;
    wantedFirst.deletedMark = 0x10;
    wantedFirst.status = 0xB0;
    SectorRecord wantedSecond = sectorRecord(0, 1, 2, 1, {});
    wantedSecond.status = 0xF0;
    // Cylinder 3, head 1 belongs in track slot 3 * 2 + 1 = 7.
    const Bytes wanted = DiskBuilder()
                             .name("RECORDS")
                             .mediaType(0x20)
                             .headerByte(0x1A, 0x10)
                             .track(7, {wantedFirst, wantedSecond})
                             .bytes();
    EXPECT_TRUE(bytesEqual(wanted, bytes));
}

TEST(ContainersD88, DisksThatCantBeAreRefused) {
    const RecordToWrite record{0, 0, 1, 1, 0, 0, 0, Bytes(256, 0)};
    struct Case {
        const char* name;
        std::string diskName;
        std::vector<TrackToWrite> tracks;
    };
    // The numbers sit just past a limit: a name of 17 bytes where 16 fit, cylinder 82 whose slot
    // would be 164 when slots end at 163, and 65536 bytes for a 16-bit length.
    const Case cases[] = {
        {"long name", "SEVENTEEN BYTES!!", {TrackToWrite{0, 0, {record}}}},
        {"cylinder", "", {TrackToWrite{82, 0, {record}}}},
        {"head", "", {TrackToWrite{0, 2, {record}}}},
        {"twice", "", {TrackToWrite{1, 0, {record}}, TrackToWrite{1, 0, {record}}}},
        {"data", "", {TrackToWrite{0, 0, {RecordToWrite{0, 0, 1, 7, 0, 0, 0, Bytes(65536, 0)}}}}},
    };
    for (const Case& c : cases) {
        DiskToWrite disk;
        disk.name = c.diskName;
        Bytes bytes;
        EXPECT_FALSE(write(disk, c.tracks, &bytes)) << c.name;
        EXPECT_TRUE(bytes.empty()) << c.name;
    }
}

}  // namespace
