// Teledisk images built in code, plain and with advanced compression: the CRC against published
// values, random disks read back whole, libdsk's dsktrans reading the same compressed files, and
// broken files refused.
#include <d88/containers/teledisk.h>

#include "random_disk.h"
#include "teledisk_image.h"
#include "test_support.h"

namespace {

using namespace d88::containers;

// Checks the Teledisk reader from the checksum upwards: telediskCrc on fixed bytes, then whole
// images from telediskImage read back, then the same encoder's output given to an outside decoder,
// then damaged images. The outside decoder matters because an encoder and a reader that shared a
// mistake would still agree with each other. The last test changes single bytes of a valid image,
// so its offsets depend on the layout telediskImage writes.
TEST(ContainersTeledisk, CrcGivesThePublishedValues) {
    struct Case {
        Bytes bytes;
        std::uint16_t crc;
        std::uint16_t mask;
    };
    // The mask picks how much of the CRC is compared: rows with 0xFF check its low byte alone, as
    // the format keeps one byte for some of its checks.
    const Case cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x0FB3, 0xFFFF},
        {{0x54, 0x44, 0x00, 0xC6, 0x15, 0x00, 0x01, 0x00, 0x00, 0x01}, 0x69EE, 0xFFFF},
        {{0x09, 0x00, 0x00}, 0x34, 0xFF},
        {Bytes(512, 0xE5), 0xA8, 0xFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.crc, telediskCrc(c.bytes.data(), c.bytes.size()) & c.mask);
    }
}

TEST(ContainersTeledisk, RandomDisksReadBackWhole) {
    const Carried carried{true, false, false, false, true, 29};
    std::mt19937 generator(32);
    for (int round = 0; round < 12; ++round) {
        Disk disk = randomDisk(generator, carried);
        // Both forms are made from the same disk, so a failure in the compressed one alone points
        // to the decompression and not to the records.
        for (const bool compressed : {false, true}) {
            const Bytes bytes = telediskImage(disk, compressed);
            Disk back;
            std::string reason;
            ASSERT_TRUE(readTeledisk(bytes.data(), bytes.size(), &back, &reason))
                << reason << " round " << round;
            EXPECT_TRUE(disksEqual(disk, back, true)) << "round " << round << " " << compressed;
        }
    }
}

// The same encoder's files, read by libdsk's own decoder, give the sectors.
TEST(ContainersTeledisk, DsktransReadsTheCompressedFiles) {
    const std::string dsktrans = onPath("dsktrans");
    if (dsktrans.empty()) {
        GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
    }
    Disk disk;
    Bytes flat;
    // 40 cylinders of 9 sectors of 512 bytes on one side, 184,320 bytes, the layout that pcw180
    // names below.
    const Bytes random = randomBytes(40 * 9 * 512, 5);
    for (std::int32_t c = 0; c < 40; ++c) {
        Track track{c, 0, {}};
        for (std::int32_t r = 1; r <= 9; ++r) {
            Record record;
            record.c = static_cast<std::uint8_t>(c);
            record.r = static_cast<std::uint8_t>(r);
            record.n = 2;
            // Half the sectors repeat their neighbours', for matches.
            const std::size_t from =
                static_cast<std::size_t>((c * 9 + (r % 2 == 0 ? r - 1 : r)) * 512) % random.size();
            // In cylinder 0, sectors 1 and 2 both start at 512, and sectors 3 and 4 at 1536.
            // Sector 9 of cylinder 39 comes to 360 * 512, the end of the random bytes, and the
            // modulo takes it back to 0.
            record.data.assign(random.begin() + static_cast<std::ptrdiff_t>(from),
                               random.begin() + static_cast<std::ptrdiff_t>(from + 512));
            // The flat image is filled before the record is moved into the track, as the move
            // leaves its data unspecified.
            flat.insert(flat.end(), record.data.begin(), record.data.end());
            track.records.push_back(std::move(record));
        }
        disk.tracks.push_back(std::move(track));
    }
    TempDir dir;
    dir.write("disk.td0", telediskImage(disk, true));
    const RunResult result = runProgram(
        dsktrans.c_str(), dir.path(),
        {"-itype", "tele", "-otype", "raw", "-format", "pcw180", "disk.td0", "flat.img"});
    ASSERT_EQ(0, result.status) << result.command << "\n" << result.err;
    EXPECT_TRUE(bytesEqual(flat, readFile(dir.file("flat.img"))));
}

TEST(ContainersTeledisk, BrokenFilesAreRefused) {
    Disk disk;
    disk.tracks.push_back(Track{0, 0, {}});
    Record record;
    record.r = 1;
    record.n = 1;
    record.data = randomBytes(256, 9);
    disk.tracks[0].records.push_back(record);
    const Bytes plain = telediskImage(disk, false);
    const Bytes compressed = telediskImage(disk, true);
    Bytes badCrc = plain;
    // The header is 12 bytes with its CRC in the last two, so this turns a bit of the stored CRC
    // and leaves the fields it covers alone.
    badCrc[10] ^= 1;
    Bytes badMethod = plain;
    // Past the 12-byte file header come 4 bytes of track header, 6 of sector header and 2 of data
    // length, so the method is byte 24.
    badMethod[12 + 4 + 6 + 2] = 7;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    // The plain cut at 100 falls 75 bytes after the method byte, inside sector 1's data. The
    // compressed cut leaves 28 bytes of stream after the 12-byte header, which is stored
    // uncompressed.
    const Case cases[] = {
        {"no image", Bytes(20, 'x'), "not a Teledisk image"},
        {"header CRC", badCrc, "its header's CRC is wrong"},
        {"cut plain", Bytes(plain.begin(), plain.begin() + 100),
         "track 0.0: truncated in the data of sector 1"},
        {"cut compressed", Bytes(compressed.begin(), compressed.begin() + 40),
         "track 0.0: its compressed stream ends before the image does in the data of sector 1"},
        {"method", badMethod, "track 0.0: sector 1 has data of method 7 that does not fill it"},
    };
    for (const Case& c : cases) {
        Disk back;
        std::string reason;
        EXPECT_FALSE(readTeledisk(c.bytes.data(), c.bytes.size(), &back, &reason)) << c.name;
        EXPECT_EQ(c.reason, reason) << c.name;
    }
}

}  // namespace
