// HFE and its bit streams: the field CRC against published values, an N88
// 2HD disk whose track 0 is FM, the file-system disks the tests build, a
// damaged stream whose records are kept, marked, not dropped, and version
// 3's opcodes.
#include <d88/containers/bit_stream.h>
#include <d88/containers/d88_format.h>
#include <d88/containers/hfe.h>

#include "fs_fixtures.h"
#include "random_disk.h"
#include "test_support.h"

namespace {

using namespace d88::containers;

TEST(ContainersHfe, FieldCrcGivesThePublishedValues) {
    struct Case {
        Bytes bytes;
        std::uint16_t crc;
    };
    const Case cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x29B1},
        {{0xA1, 0xA1, 0xA1}, 0xCDB4},
        {{0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x01}, 0xFA0C},
        {{0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x02}, 0xCA6F},
        {{0xFE, 0x00, 0x00, 0x01, 0x00}, 0xD2C3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.crc, fieldCrc(c.bytes.data(), c.bytes.size()));
    }
}

Track regular(std::int32_t cylinder, std::int32_t head, std::int32_t sectors, std::uint8_t n,
              bool fm) {
    Track track{cylinder, head, {}};
    for (std::int32_t r = 1; r <= sectors; ++r) {
        Record record;
        record.c = static_cast<std::uint8_t>(cylinder);
        record.h = static_cast<std::uint8_t>(head);
        record.r = static_cast<std::uint8_t>(r);
        record.n = n;
        record.fm = fm;
        record.data = sectorData(cylinder, head, r, 128 << n);
        track.records.push_back(std::move(record));
    }
    return track;
}

// Track 0 side 0 of an N88 2HD disk holds 26 FM records of 128 bytes; the
// rest 26 MFM records of 256.
TEST(ContainersHfe, AnN88DiskKeepsItsFmTrackZero) {
    Disk disk;
    disk.media = Media::k2HD;
    for (std::int32_t c = 0; c < 77; ++c) {
        for (std::int32_t h = 0; h < 2; ++h) {
            const bool fm = c == 0 && h == 0;
            disk.tracks.push_back(regular(c, h, 26, fm ? 0 : 1, fm));
        }
    }
    LossCounts losses;
    const Bytes hfe = writeHfe(disk, {}, &losses);
    EXPECT_FALSE(losses.any());
    ASSERT_GT(hfe.size(), 0x20u);
    EXPECT_EQ(0x00, hfe[0x0B]);  // MFM
    EXPECT_EQ(500, hfe[0x0C] | hfe[0x0D] << 8);
    EXPECT_EQ(0x00, hfe[0x16]);  // track 0 side 0 in its own encoding,
    EXPECT_EQ(0x02, hfe[0x17]);  // FM
    EXPECT_EQ(0xFF, hfe[0x18]);
    Disk back;
    std::string reason;
    ASSERT_TRUE(readHfe(hfe.data(), hfe.size(), &back, &reason)) << reason;
    EXPECT_TRUE(disksEqual(disk, back, false));
}

// A cell turned over inside a data field, or inside an ID, leaves the
// record in the track, marked with the CRC error.
TEST(ContainersHfe, ACorruptFieldIsMarkedNotDropped) {
    struct Case {
        const char* name;
        bool fm;
        std::size_t recordBytesIn;  // bytes into the record's ID mark where a cell turns
        Condition condition;
    };
    // MFM: the ID mark's syncs and byte, 4 ID bytes, 2 CRC bytes, 22 gap,
    // 12 sync, 4 marks, then the data. FM: 1 mark, 4, 2, 11, 6, 1.
    const Case cases[] = {
        {"mfm data", false, 4 + 6 + 22 + 12 + 4 + 10, Condition::kDataCrcError},
        {"mfm id", false, 4 + 1, Condition::kIdCrcError},
        {"fm data", true, 1 + 6 + 11 + 6 + 1 + 10, Condition::kDataCrcError},
        {"fm id", true, 1 + 2, Condition::kIdCrcError},
    };
    for (const Case& c : cases) {
        const Track track = regular(3, 1, 8, 1, c.fm);
        const std::size_t cells = 100000;
        LossCounts losses;
        Cells stream = encodeTrack(track, c.fm, cells, &losses);
        ASSERT_EQ(cells, stream.size());
        // The first record's ID mark: after gap 4a, sync, index mark, gap
        // 1 and the record's sync.
        const std::size_t lead = c.fm ? 40 + 6 + 1 + 26 + 6 : 80 + 12 + 4 + 50 + 12;
        const std::size_t cellsPerByte = c.fm ? 32 : 16;
        // A data cell of the byte: MFM's ninth cell, FM's ninth of its own.
        stream[(lead + c.recordBytesIn) * cellsPerByte + (c.fm ? 19 : 9)] ^= 1;
        const std::vector<Record> records = decodeTrack(stream);
        ASSERT_EQ(8u, records.size()) << c.name;
        EXPECT_EQ(c.condition, records[0].condition) << c.name;
        EXPECT_EQ(Condition::kGood, records[1].condition) << c.name;
    }
}

// Every disk of a file system the tests build, D88 -> HFE -> D88, keeps
// its records.
TEST(ContainersHfe, TheFileSystemDisksGoThroughWhole) {
    struct Case {
        const char* name;
        FlatDisk flat;
        Media media;
    };
    const Case cases[] = {
        {"Hu-BASIC 2D", HuBasicDisk(HuBasicDisk::k2D).flat, Media::k2D},
        {"Hu-BASIC 2DD", HuBasicDisk(HuBasicDisk::k2DD).flat, Media::k2DD},
        {"Hu-BASIC 2HD", HuBasicDisk(HuBasicDisk::k2HD).flat, Media::k2HD},
        {"FAT12 1.44M", Fat12Disk().flat, Media::k2HD},
        {"F-BASIC", FBasicDisk().flat, Media::k2D},
        {"N88-BASIC 2D", N88BasicDisk(N88BasicDisk::k2D).flat, Media::k2D},
        {"N88-BASIC 1D", N88BasicDisk(N88BasicDisk::k1D).flat, Media::k1D},
        {"N88-BASIC 2HD", N88BasicDisk(N88BasicDisk::k2HD).flat, Media::k2HD},
        {"CP/M", CpmDisk().flat, Media::k2D},
    };
    TempDir dir;
    for (const Case& c : cases) {
        static d88::D88Image image;
        ASSERT_TRUE(image.open(dir.write("disk.d88", d88Of(c.flat)).c_str()) && image.selectDisk(0))
            << c.name;
        Disk disk;
        LossCounts readLosses;
        ASSERT_TRUE(readD88(image, &disk, &readLosses)) << c.name;
        image.open(nullptr);
        disk.media = c.media;
        LossCounts losses;
        const Bytes hfe = writeHfe(disk, {}, &losses);
        EXPECT_FALSE(losses.any()) << c.name;
        Disk back;
        std::string reason;
        ASSERT_TRUE(readHfe(hfe.data(), hfe.size(), &back, &reason)) << c.name << ": " << reason;
        EXPECT_TRUE(disksEqual(disk, back, false)) << c.name;
    }
}

// A version 3 stream whose opcodes, once dropped, leave the version 1
// stream: a no-op inside the first record's data, a rate set in the gap,
// the index mark at the start. Read as cells they would break that record.
TEST(ContainersHfe, VersionThreeOpcodesAreNotCells) {
    Disk disk;
    disk.media = Media::k1D;
    disk.tracks.push_back(regular(0, 0, 9, 2, false));
    LossCounts losses;
    const Bytes version1 = writeHfe(disk, {}, &losses);
    ASSERT_GT(version1.size(), 1024u + 512u);
    // Side 0 of cylinder 0, its 256-byte halves from block 2 on.
    const std::size_t sideLength =
        static_cast<std::size_t>(version1[0x202] | version1[0x203] << 8) / 2;
    Bytes side;
    for (std::size_t at = 0; at < sideLength; ++at) {
        side.push_back(version1[1024 + at / 256 * 512 + at % 256]);
    }
    // The first record's data lies past gap 4a, sync, index mark, gap 1,
    // the ID's 62 bytes: some 300 track bytes, 600 stream bytes, in.
    const Bytes opcodesAtIndex = {0x8F, 0x4F, 0x09};  // SETINDEX, SETBITRATE 144
    Bytes changed = concat({opcodesAtIndex,
                            Bytes(side.begin(), side.begin() + 700),
                            {0x0F},
                            Bytes(side.begin() + 700, side.end())});
    changed.resize(side.size());
    Bytes version3 = version1;
    const std::string signature = "HXCHFEV3";
    std::copy(signature.begin(), signature.end(), version3.begin());
    for (std::size_t at = 0; at < sideLength; ++at) {
        version3[1024 + at / 256 * 512 + at % 256] = changed[at];
    }
    for (const bool asVersion3 : {true, false}) {
        Bytes file = version3;
        if (!asVersion3) {
            std::copy(version1.begin(), version1.begin() + 8, file.begin());
        }
        Disk back;
        std::string reason;
        ASSERT_TRUE(readHfe(file.data(), file.size(), &back, &reason)) << reason;
        ASSERT_EQ(1u, back.tracks.size());
        ASSERT_EQ(9u, back.tracks[0].records.size());
        EXPECT_EQ(asVersion3 ? Condition::kGood : Condition::kDataCrcError,
                  back.tracks[0].records[0].condition)
            << asVersion3;
        EXPECT_EQ(asVersion3, disksEqual(disk, back, false)) << asVersion3;
    }
}

}  // namespace
