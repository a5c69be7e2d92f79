// The library's entry points for other programs, called as another program
// calls them: the whole check of an image and the geometry of a disk.
#include <d88/check.h>
#include <d88/d88_image.h>
#include <d88/flat.h>
#include <d88/writer.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Each test writes an image into a temporary directory, opens it with D88Image and compares what
// the library reports with values worked out from how the image was built. The check tests call
// checkImage straight after open, while the geometry and conversion tests select disk 0 first. The
// last test closes the circle: the writer's output goes back through the reader, the geometry
// inference and the check. codesOf shortens findings to "code@disk" strings, so one comparison
// covers the codes, their disks and their order, with -1 for the image as a whole.
std::vector<std::string> codesOf(const std::vector<d88::Finding>& findings) {
    std::vector<std::string> codes;
    for (const d88::Finding& finding : findings) {
        codes.push_back(std::string(finding.code) + "@" + std::to_string(finding.disk));
    }
    return codes;
}

TEST(CheckImage, GivesTheFindingsOfEveryDiskAndOfTheWholeImage) {
    std::vector<SectorRecord> damaged = regularTrack(0, 0, 1, 16);
    // Index 3 is the fourth record, which is why the finding below must name record 3: records are
    // counted from 0, unlike sector numbers.
    damaged[3].status = d88::kStatusDataCrcError;
    const Bytes clean = DiskBuilder().track(0, regularTrack(0, 0, 1, 16)).bytes();
    const Bytes second = DiskBuilder().track(0, damaged).bytes();
    TempDir dir;
    // Ten bytes after the last disk: too few for a header, so never read.
    const std::string path = dir.write("two.d88", concat({clean, second, Bytes(10, 0)}));
    d88::D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));

    const std::vector<d88::Finding> findings = d88::checkImage(image);
    EXPECT_EQ(codesOf(findings), (std::vector<std::string>{"crc-error@1", "trailing-bytes@-1"}));
    // An assertion, since the lines below index both findings.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_STREQ(d88::severityName(findings[0].severity), "error");
    EXPECT_EQ(findings[0].track, 0);
    EXPECT_EQ(findings[0].record, 3);
    // The position is that of the record's own header: past the first disk, the second disk's
    // header and three records of 16 header bytes and 256 data bytes each, 3 * 272 = 816 bytes
    // into the track.
    EXPECT_EQ(findings[0].position, static_cast<std::int64_t>(clean.size()) +
                                        d88::D88Image::kDiskHeaderSize + 3 * (16 + 256));
    EXPECT_STREQ(d88::severityName(findings[1].severity), "warning");
    EXPECT_EQ(findings[1].position, static_cast<std::int64_t>(clean.size() + second.size()));
    // Bytes too few for a disk give a warning, not a read error.
    EXPECT_FALSE(image.hadReadError());
}

TEST(CheckImage, ChecksARepeatedDiskOnceAndAClosedReaderNotAtAll) {
    // A size of 0 makes every later disk this one again.
    const Bytes repeated = DiskBuilder().sizeField(0).bytes();
    TempDir dir;
    const std::string path = dir.write("repeated.d88", repeated);
    d88::D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    // The reader does count the repeats as disks, so the single finding below shows that the check
    // does not go through them again.
    ASSERT_GT(image.getDiskCount(), 1);
    EXPECT_EQ(codesOf(d88::checkImage(image)), (std::vector<std::string>{"repeated-disk@0"}));

    // A reader that was never opened gives an empty list.
    d88::D88Image closed;
    EXPECT_TRUE(d88::checkImage(closed).empty());
}

// A track whose counts never name a last record ends after 65,535 records,
// for the search as for the listing, and the check says so.
TEST(CheckImage, SaysWhereAListingIsCut) {
    std::vector<SectorRecord> records;
    records.push_back(sectorRecord(0, 0, 1, 0, Bytes{}, 2, 0));
    // Starting from 1 after the record above, this makes kMaxSectorsPerTrack + 10 records, ten
    // more than a listing takes. They hold no data, so 65,545 records of 16 bytes stay near 1 MiB.
    for (std::int32_t i = 1; i < d88::D88Image::kMaxSectorsPerTrack + 10; ++i) {
        records.push_back(sectorRecord(0, 0, 1, 0, Bytes{}, 1, 0));
    }
    TempDir dir;
    const std::string path = dir.write("long.d88", DiskBuilder().track(0, records).bytes());
    d88::D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    const std::vector<d88::Finding> findings = d88::checkImage(image);
    const auto cut = std::find_if(findings.begin(), findings.end(), [](const d88::Finding& f) {
        return std::string(f.code) == "listing-cut";
    });
    ASSERT_NE(cut, findings.end());
    // Counted from 0, the last record listed is 65,534.
    EXPECT_EQ(cut->record, d88::D88Image::kMaxSectorsPerTrack - 1);
    EXPECT_STREQ(d88::severityName(cut->severity), "error");
}

// One geometry serves both halves: the regular disk fills it, and the failed calls on the empty
// disk must not touch it.
TEST(InferGeometry, WorksWithoutAReasonAndLeavesTheGeometryAloneOnFailure) {
    TempDir dir;
    const std::string regular = dir.write("regular.d88", regular2dDisk().bytes());
    const std::string empty = dir.write("empty.d88", DiskBuilder().bytes());
    d88::D88Image image;
    d88::Geometry geometry;
    ASSERT_TRUE(image.open(regular.c_str()) && image.selectDisk(0));
    ASSERT_TRUE(d88::inferGeometry(image, &geometry));
    EXPECT_EQ(geometry.cylinders, 40);
    EXPECT_EQ(geometry.heads, 2);
    EXPECT_EQ(geometry.sectors, 16);
    EXPECT_EQ(geometry.sectorSize(), 256);
    // 40 * 2 * 16 * 256 bytes.
    EXPECT_EQ(geometry.imageSize(), 327680);

    // The same reader is opened on another file, and a disk is selected again before it is used.
    ASSERT_TRUE(image.open(empty.c_str()) && image.selectDisk(0));
    std::string reason;
    EXPECT_FALSE(d88::inferGeometry(image, &geometry));
    EXPECT_FALSE(d88::inferGeometry(image, &geometry, &reason));
    EXPECT_FALSE(reason.empty());
    // Still the value from the regular disk, after two failures.
    EXPECT_EQ(geometry.cylinders, 40);
}

TEST(ConvertDisk, HandsEveryTrackToTheSinkAndStopsWhenItFails) {
    TempDir dir;
    const std::string path = dir.write("regular.d88", regular2dDisk().bytes());
    d88::D88Image image;
    ASSERT_TRUE(image.open(path.c_str()) && image.selectDisk(0));
    d88::Geometry geometry;
    ASSERT_TRUE(d88::parseGeometry("40x2x16x256", &geometry));
    Bytes flat;
    // The sink appends each piece in the order it comes, so offsets in flat are offsets in the
    // flat image. Returning true asks for the next piece.
    const auto keep = [&flat](const std::uint8_t* bytes, std::size_t length) {
        flat.insert(flat.end(), bytes, bytes + length);
        return true;
    };
    EXPECT_TRUE(d88::convertDisk(image, geometry, 0, keep, nullptr));
    ASSERT_EQ(flat.size(), 327680u);
    // Track 35 is C17 H1: its third sector names itself.
    const Bytes third = sectorData(17, 1, 3, 256);
    // Track 35 is 17 * 2 + 1. With 35 * 16 sectors before it and two more on the track, the third
    // sector starts at 562 * 256 = 143,872.
    EXPECT_TRUE(bytesEqual(
        third, Bytes(flat.begin() + (35 * 16 + 2) * 256, flat.begin() + (35 * 16 + 3) * 256)));

    int calls = 0;
    d88::ConversionReport report;
    // This sink returns true for calls 1 and 2 and false for call 3. A count of exactly 3 shows
    // that nothing is handed over after the refusal.
    EXPECT_FALSE(d88::convertDisk(
        image, geometry, 0, [&calls](const std::uint8_t*, std::size_t) { return ++calls < 3; },
        &report));
    EXPECT_EQ(calls, 3);
}

// Any geometry in range, written by the library's writer, reads back sector
// by sector through the reader, and its geometry is inferred as written.
TEST(WriteDisk, AnyGeometryRoundTrips) {
    // The seed is fixed, so each run draws the same geometries and a failing round can be
    // repeated.
    std::mt19937 generator(88);
    TempDir dir;
    for (int round = 0; round < 60; ++round) {
        d88::Geometry geometry;
        // Drawn again until the flat image is at most 4 MiB; 82 cylinders, 2 heads and 255 sectors
        // of 32,768 bytes would take over 1.3 GB.
        do {
            geometry.cylinders = static_cast<std::int32_t>(generator() % 82 + 1);
            geometry.heads = static_cast<std::int32_t>(generator() % 2 + 1);
            geometry.sectors = static_cast<std::int32_t>(generator() % 255 + 1);
            geometry.sizeCode = static_cast<std::int32_t>(generator() % 9);
        } while (geometry.imageSize() > (4 << 20));
        d88::DiskToWrite disk;
        disk.geometry = geometry;
        disk.name = "ROUND " + std::to_string(round);
        // Each sector's bytes name it, so that a misplaced one shows.
        const auto fill = [](std::int32_t c, std::int32_t h, std::int32_t r, std::uint8_t* dest,
                             std::size_t size) {
            // The sum is cut to a byte: C2 H1 R5 starts with 14 + 3 + 5 = 22 and goes up by one
            // per byte, wrapping after 255.
            for (std::size_t i = 0; i < size; ++i) {
                dest[i] = static_cast<std::uint8_t>(c * 7 + h * 3 + r + static_cast<int>(i));
            }
        };
        const std::size_t size = static_cast<std::size_t>(geometry.sectorSize());
        Bytes image;
        ASSERT_TRUE(d88::writeDisk(
            disk,
            [&](std::int32_t c, std::int32_t h, std::int32_t r, std::uint8_t* dest) {
                fill(c, h, r, dest, size);
                return true;
            },
            [&image](const std::uint8_t* bytes, std::size_t length) {
                image.insert(image.end(), bytes, bytes + length);
                return true;
            }));
        // The size worked out from the geometry alone must match the bytes really written.
        ASSERT_EQ(static_cast<std::int64_t>(image.size()), d88::diskImageSize(geometry));
        const std::string path = dir.write("round.d88", image);
        d88::D88Image reader;
        ASSERT_TRUE(reader.open(path.c_str()) && reader.selectDisk(0));
        EXPECT_EQ(std::string(reader.getDiskName()), disk.name);
        Bytes wanted(size);
        Bytes got(size);
        for (std::int32_t c = 0; c < geometry.cylinders; ++c) {
            for (std::int32_t h = 0; h < geometry.heads; ++h) {
                // Every 17th sector is enough to catch a shift: 1, 18, 35 and so on, at most 15
                // reads per track.
                for (std::int32_t r = 1; r <= geometry.sectors; r += 17) {
                    fill(c, h, r, wanted.data(), size);
                    // The track number is 2 * c + h for one head too, so a one-sided disk uses the
                    // even tracks only. The return value is the count of bytes read.
                    ASSERT_EQ(reader.readSector(2 * c + h, c, h, r, geometry.sizeCode, got.data(),
                                                static_cast<std::int32_t>(size)),
                              static_cast<std::int32_t>(size));
                    ASSERT_TRUE(bytesEqual(wanted, got)) << c << " " << h << " " << r;
                }
            }
        }
        d88::Geometry inferred;
        ASSERT_TRUE(d88::inferGeometry(reader, &inferred));
        EXPECT_EQ(inferred.cylinders, geometry.cylinders);
        EXPECT_EQ(inferred.heads, geometry.heads);
        EXPECT_EQ(inferred.sectors, geometry.sectors);
        EXPECT_EQ(inferred.sizeCode, geometry.sizeCode);
        // Findings are accepted only when a track holds more than 6250 bytes of sector data: 16
        // sectors of 256 bytes (4096) must give none, 9 of 1024 (9216) may.
        EXPECT_TRUE(d88::checkImage(reader).empty() ||
                    static_cast<std::size_t>(geometry.sectors) * size > 6250);
    }
}

}  // namespace
