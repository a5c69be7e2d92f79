// Finding sectors by their ID, reading runs of them and listing a track's IDs.
#include <d88/d88_image.h>

#include <cstring>

#include "test_support.h"

namespace {

Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

Bytes prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Opens bytes as an image and selects disk 0.
class SectorTest : public ::testing::Test {
protected:
    void load(const Bytes& bytes) {
        ASSERT_TRUE(image.open(dir.write("image.d88", bytes).c_str()));
        ASSERT_TRUE(image.selectDisk(0));
    }

    // Reads into a buffer with guard bytes around it, and checks them.
    Bytes read(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n,
               std::int32_t maxLength) {
        const std::size_t capacity = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
        Bytes buffer(capacity + 32, 0xEE);
        const std::int32_t got = image.readSector(track, c, h, r, n, buffer.data() + 16, maxLength);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, maxLength < 0 ? 0 : maxLength);
        expectGuards(buffer, capacity);
        return Bytes(buffer.begin() + 16, buffer.begin() + 16 + std::max(got, 0));
    }

    static void expectGuards(const Bytes& buffer, std::size_t capacity) {
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(buffer[i], 0xEE) << "written before the buffer at " << i;
            EXPECT_EQ(buffer[16 + capacity + i], 0xEE) << "written past the buffer at " << i;
        }
    }

    TempDir dir;
    d88::D88Image image;
};

TEST_F(SectorTest, TrackOffsetDecidesWhetherATrackIsPresent) {
    struct Case {
        const char* name;
        std::uint32_t offset;
        bool present;
    };
    // One track at 688, then the same records again where an offset equal
    // to the disk size points: the first byte after the disk.
    const std::vector<SectorRecord> records = {sectorRecord(0, 0, 1, 1, filled(256, 0x5A))};
    Bytes disk = DiskBuilder().track(0, records).bytes();
    const std::uint32_t diskSize = static_cast<std::uint32_t>(disk.size());
    // Two copies: one where an entry equal to the disk size points, one
    // further on, past the disk, where no entry may reach.
    const Bytes after = concat({recordBytes(records[0], 1), recordBytes(records[0], 1)});
    const Case cases[] = {
        {"zero", 0, false},
        {"2^31, negative when signed", 0x80000000u, false},
        {"all ones", 0xFFFFFFFFu, false},
        {"greater than the disk size", diskSize + 1, false},
        {"past the disk size, where a record lies", diskSize + 272, false},
        {"equal to the disk size", diskSize, true},
        {"the usual place after the header", 688, true},
    };
    for (const Case& c : cases) {
        putLe32(disk, 0x20, c.offset);
        load(concat({disk, after}));
        EXPECT_EQ(read(0, 0, 0, 1, 1, 256).size(), c.present ? 256u : 0u) << c.name;
    }
    for (std::int32_t track : {-1, 164, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
        EXPECT_TRUE(read(track, 0, 0, 1, 1, 256).empty()) << track;
    }
}

TEST_F(SectorTest, LastTableEntryIsATrackAndNothingPastIt) {
    load(DiskBuilder().track(163, regularTrack(81, 1, 1, 1)).bytes());
    EXPECT_TRUE(bytesEqual(sectorData(81, 1, 1, 256), read(163, 81, 1, 1, 1, 256)));
    EXPECT_EQ(image.getTrackOffset(163), 688);
    EXPECT_EQ(image.getTrackOffset(164), 0);
    EXPECT_EQ(image.getTrackOffset(-1), 0);
}

TEST_F(SectorTest, TrackInsideTheHeaderIsReadFromTheHeadersOwnBytes) {
    // A record at 0x0C: its ID is the name's bytes 12..15, its count the
    // 17th name byte, its data size the write-protect flag and media type,
    // and its data the disk size field.
    DiskBuilder disk;
    disk.name(std::string("ABCDEFGHIJKL\x07\x00\x03\x00\x01", 17)).trackOffset(0, 0x0C);
    disk.headerByte(0x1A, 4).mediaType(0);
    load(disk.bytes());
    EXPECT_TRUE(bytesEqual({0xB0, 0x02, 0x00, 0x00}, read(0, 7, 0, 3, 0, 16)));
}

TEST_F(SectorTest, FindsTheFirstRecordWithAllFourIdBytes) {
    const std::vector<SectorRecord> records = {
        sectorRecord(1, 0, 5, 2, filled(512, 0x01)),  // C, H, R match, N differs
        sectorRecord(1, 1, 5, 1, filled(256, 0x02)),  // H differs
        sectorRecord(1, 0, 5, 1, filled(256, 0x03)),  // the one
        sectorRecord(1, 0, 5, 1, filled(256, 0x04)),  // same ID again, later in the file
        sectorRecord(1, 0, 6, 1, {}),                 // data size 0
        sectorRecord(1, 0, 7, 1, filled(300, 0x07)),  // more data than nominal
    };
    load(DiskBuilder().track(2, records).bytes());
    EXPECT_TRUE(bytesEqual(filled(256, 0x03), read(2, 1, 0, 5, 1, 256)));
    EXPECT_TRUE(bytesEqual(filled(512, 0x01), read(2, 1, 0, 5, 2, 1024)));
    EXPECT_TRUE(read(2, 1, 0, 5, 3, 1024).empty()) << "N mismatch";
    EXPECT_TRUE(read(2, 1, 0, 6, 1, 256).empty()) << "data size 0";
    EXPECT_TRUE(bytesEqual(filled(300, 0x07), read(2, 1, 0, 7, 1, 1000)));
    EXPECT_TRUE(bytesEqual(filled(100, 0x07), read(2, 1, 0, 7, 1, 100))) << "cut to maxLength";
    EXPECT_TRUE(read(2, 1, 0, 7, 1, 0).empty());
    EXPECT_TRUE(read(2, 1, 0, 7, 1, -5).empty());
    // Arguments outside 0..255 match no byte, even where the low byte would.
    EXPECT_TRUE(read(2, 1 + 256, 0, 5, 1, 256).empty());
    EXPECT_TRUE(read(2, 1, 0, 5 - 256, 1, 256).empty());
    EXPECT_TRUE(read(2, 1, 0, 5, 1 + 256, 256).empty());
    EXPECT_TRUE(read(3, 1, 0, 5, 1, 256).empty()) << "the track is named, not derived from C, H";
}

TEST_F(SectorTest, RecordAttributesHaveNoEffect) {
    Bytes disk = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    // Attribute bytes 6..13 of both records, and header bytes 0x11..0x1A.
    for (std::size_t offset : {688u, 688u + 16u + 256u}) {
        for (std::size_t i = 6; i < 14; ++i) {
            disk[offset + i] = 0xFF;
        }
    }
    for (std::size_t i = 0x11; i < 0x1B; ++i) {
        disk[i] = 0xFF;
    }
    load(disk);
    EXPECT_TRUE(bytesEqual(sectorData(0, 0, 2, 256), read(0, 0, 0, 2, 1, 256)));
}

TEST_F(SectorTest, WalkEndsWhereTheRecordsOwnCountSaysItIsTheLast) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> counts;  // of the records before the wanted one
        bool found;
    };
    const Case cases[] = {
        {"consistent counts", {3, 3}, true},
        {"first record claims to be the only one", {1}, false},
        {"second record claims to be the last of two", {5, 2}, false},
        {"smaller counts never end the walk", {4, 1, 1}, true},
        {"a count of 0 ends the search before comparing", {0}, false},
        {"a count of 0 later on", {9, 0}, false},
    };
    for (const Case& c : cases) {
        std::vector<SectorRecord> records;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            records.push_back(sectorRecord(0, 0, static_cast<std::uint8_t>(10 + i), 1,
                                           filled(256, 0x11), c.counts[i]));
        }
        records.push_back(sectorRecord(0, 0, 1, 1, filled(256, 0x22), 9));
        load(DiskBuilder().track(0, records).bytes());
        EXPECT_EQ(read(0, 0, 0, 1, 1, 256).size(), c.found ? 256u : 0u) << c.name;
    }
    // The wanted record itself may have a count of 0: it is never compared.
    load(DiskBuilder().track(0, {sectorRecord(0, 0, 1, 1, filled(256, 0x22), 0)}).bytes());
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty());
}

TEST_F(SectorTest, FileEndingInsideARecord) {
    const Bytes disk = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    const std::size_t secondHeader = 688 + 16 + 256;
    // Cut inside the second record's header: only the first sector remains.
    load(Bytes(disk.begin(), disk.begin() + static_cast<std::ptrdiff_t>(secondHeader + 10)));
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256).size(), 256u);
    EXPECT_TRUE(read(0, 0, 0, 2, 1, 256).empty());
    EXPECT_TRUE(read(0, 0, 0, 3, 1, 256).empty());
    // Cut inside the second record's data: the bytes that are there.
    load(Bytes(disk.begin(), disk.begin() + static_cast<std::ptrdiff_t>(secondHeader + 16 + 100)));
    EXPECT_TRUE(bytesEqual(prefix(sectorData(0, 0, 2, 256), 100), read(0, 0, 0, 2, 1, 256)));
}

// A track whose counts promise more than its disk holds ends at the next
// disk's start: no byte of that disk is read as this one's, whichever
// operation walks.
TEST_F(SectorTest, EveryWalkEndsWhereItsDiskEnds) {
    // Disk 0 holds R1 and R2 but says 4; disk 1 follows at once.
    const Bytes first = DiskBuilder()
                            .track(0, {sectorRecord(0, 0, 1, 1, sectorData(0, 0, 1, 256), 4),
                                       sectorRecord(0, 0, 2, 1, sectorData(0, 0, 2, 256), 4)})
                            .bytes();
    const Bytes second = DiskBuilder().track(0, regularTrack(0, 0, 3, 4)).bytes();
    load(concat({first, second}));
    EXPECT_EQ(image.getDiskEnd(), static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(read(0, 0, 0, 2, 1, 256).size(), 256u);
    // Disk 1's header and its R3, R4 are not disk 0's.
    EXPECT_TRUE(read(0, 0, 0, 3, 1, 256).empty());
    Bytes run(4 * 256);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, run.data(), 4 * 256), 512);
    std::uint8_t ids[16 * 4];
    EXPECT_EQ(image.listSectorIds(0, ids, sizeof ids), 8);
    d88::SectorHeader headers[8];
    EXPECT_EQ(image.listSectorHeaders(0, headers, 8), 2);
    // The last disk's records end with the file.
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(image.getDiskEnd(), -1);
    EXPECT_EQ(read(0, 0, 0, 4, 1, 256).size(), 256u);

    // A record whose data runs past the disk's end is short there: the next
    // disk starts 100 bytes before the end of R2.
    Bytes cut = first;
    cut.resize(first.size() - 100);
    putLe32(cut, 0x1C, static_cast<std::uint32_t>(cut.size()));
    load(concat({cut, second}));
    EXPECT_TRUE(bytesEqual(prefix(sectorData(0, 0, 2, 256), 156), read(0, 0, 0, 2, 1, 256)));
    ASSERT_EQ(image.listSectorHeaders(0, headers, 8), 2);
    Bytes data(256);
    EXPECT_EQ(image.readRecordData(headers[1], data.data(), 256), 156);
    EXPECT_EQ(image.readRecordData(headers[0], data.data(), 100), 100);
}

// A run finds each sector as readSector does, also on a track of more
// records than a run keeps of it: the first record of an ID in file order.
TEST_F(SectorTest, RunFindsWhatTheSearchFindsOnLongTracks) {
    std::vector<SectorRecord> records;
    for (std::int32_t i = 0; i < 70; ++i) {
        records.push_back(
            sectorRecord(0, 0, static_cast<std::uint8_t>(100 + i), 1, filled(256, 0x33)));
    }
    records.push_back(sectorRecord(0, 0, 1, 1, sectorData(0, 0, 1, 256)));
    records.push_back(sectorRecord(0, 0, 2, 1, sectorData(0, 0, 2, 256)));
    records.push_back(sectorRecord(0, 0, 1, 1, filled(256, 0x44)));  // a later R1
    std::vector<SectorRecord> early = regularTrack(0, 1, 1, 2);
    early.insert(early.begin(), sectorRecord(0, 1, 2, 1, filled(256, 0x55)));  // an earlier R2
    load(DiskBuilder().track(0, records).track(1, early).bytes());
    image.setSectorRange(1, 2);
    Bytes run(4 * 256);
    ASSERT_EQ(image.readSectors(0, 0, 0, 1, 1, run.data(), 4 * 256), 4 * 256);
    EXPECT_TRUE(bytesEqual(concat({sectorData(0, 0, 1, 256), sectorData(0, 0, 2, 256),
                                   sectorData(0, 1, 1, 256), filled(256, 0x55)}),
                           run));
}

// The search keeps the records of the track it last walked, and answers
// from them only while a walk would see the same bytes: once the window
// has moved, a file changed in between is read again.
TEST_F(SectorTest, KeptRecordsAnswerAsAWalkWouldAfterTheFileChanges) {
    DiskBuilder disk = regular2dDisk();
    load(disk.bytes());
    EXPECT_TRUE(bytesEqual(sectorData(0, 0, 1, 256), read(0, 0, 0, 1, 1, 256)));
    EXPECT_TRUE(bytesEqual(sectorData(0, 0, 2, 256), read(0, 0, 0, 2, 1, 256)));
    // Track 0 rewritten: R1 becomes R9 with other data.
    Bytes changed = disk.bytes();
    const std::size_t track0 = 0x2B0;
    changed[track0 + 2] = 9;
    std::fill(changed.begin() + track0 + 16, changed.begin() + track0 + 16 + 256,
              std::uint8_t{0x99});
    ASSERT_TRUE(writeFile(dir.file("image.d88"), changed));
    // The window still holds track 0 as it was: a walk would find R1 there.
    EXPECT_TRUE(bytesEqual(sectorData(0, 0, 1, 256), read(0, 0, 0, 1, 1, 256)));
    // A sector far away fills the window again; track 0 is then read anew.
    EXPECT_TRUE(bytesEqual(sectorData(39, 1, 16, 256), read(79, 39, 1, 16, 1, 256)));
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty());
    EXPECT_TRUE(bytesEqual(filled(256, 0x99), read(0, 0, 0, 9, 1, 256)));
}

// What a run keeps of a track is the selected disk's: another selection or
// image reads its own sectors, and a later run on the same track finds them
// as the first did.
TEST_F(SectorTest, RunsOfSeveralDisksAndImagesReadTheirOwnSectors) {
    const Bytes first = DiskBuilder().track(0, regularTrack(0, 0, 1, 4)).bytes();
    std::vector<SectorRecord> other = regularTrack(0, 0, 1, 4);
    for (SectorRecord& record : other) {
        record.data = filled(256, 0x77);
    }
    const Bytes second = DiskBuilder().track(0, other).bytes();
    load(concat({first, second}));
    image.setSectorRange(1, 4);
    Bytes run(2 * 256);
    ASSERT_EQ(image.readSectors(0, 0, 0, 1, 1, run.data(), 512), 512);
    EXPECT_TRUE(bytesEqual(concat({sectorData(0, 0, 1, 256), sectorData(0, 0, 2, 256)}), run));
    ASSERT_EQ(image.readSectors(0, 0, 0, 3, 1, run.data(), 512), 512);
    EXPECT_TRUE(bytesEqual(concat({sectorData(0, 0, 3, 256), sectorData(0, 0, 4, 256)}), run));
    ASSERT_TRUE(image.selectDisk(1));
    ASSERT_EQ(image.readSectors(0, 0, 0, 1, 1, run.data(), 512), 512);
    EXPECT_TRUE(bytesEqual(filled(512, 0x77), run));
    load(first);
    ASSERT_EQ(image.readSectors(0, 0, 0, 1, 1, run.data(), 512), 512);
    EXPECT_TRUE(bytesEqual(concat({sectorData(0, 0, 1, 256), sectorData(0, 0, 2, 256)}), run));
}

TEST_F(SectorTest, BlankTrackHoldsNoRecordsButListsItsIds) {
    // As formatting tools leave unused slots: zeros, so a first count of 0.
    load(DiskBuilder()
             .track(0, {sectorRecord(0, 0, 0, 0, Bytes(5616, 0), 0, 0)})
             .track(1, regularTrack(0, 1, 1, 2))
             .bytes());
    d88::SectorHeader headers[4];
    EXPECT_EQ(image.listSectorHeaders(0, headers, 4), 0);
    EXPECT_TRUE(read(0, 0, 0, 0, 0, 16).empty());
    std::uint8_t ids[8];
    EXPECT_EQ(image.listSectorIds(0, ids, sizeof ids), 8);
    EXPECT_EQ(image.listSectorHeaders(1, headers, 4), 2);
}

TEST_F(SectorTest, NoWalkGoesPastTheMostRecordsACountCanName) {
    // Counts of 2 and then 1 never name a record the last, so only the
    // limit ends the walk; the wanted R1 comes after it.
    std::vector<SectorRecord> records;
    records.push_back(sectorRecord(0, 0, 9, 0, Bytes{}, 2, 0));
    for (std::int32_t i = 1; i < d88::D88Image::kMaxSectorsPerTrack; ++i) {
        records.push_back(sectorRecord(0, 0, 9, 0, Bytes{}, 1, 0));
    }
    records.push_back(sectorRecord(0, 0, 1, 1, sectorData(0, 0, 1, 256), 1));
    load(DiskBuilder().track(0, records).bytes());
    EXPECT_TRUE(read(0, 0, 0, 1, 1, 256).empty());
    std::vector<d88::SectorHeader> headers(d88::D88Image::kMaxSectorsPerTrack + 1);
    EXPECT_EQ(image.listSectorHeaders(0, headers.data(), d88::D88Image::kMaxSectorsPerTrack + 1),
              d88::D88Image::kMaxSectorsPerTrack);
    // One record fewer before it, and it is found.
    records.erase(records.begin() + 1);
    load(DiskBuilder().track(0, records).bytes());
    EXPECT_EQ(read(0, 0, 0, 1, 1, 256).size(), 256u);
}

// Tracks longer than the reader's read window, and a sector larger than it,
// read the same as short ones, wherever a record falls against the window.
TEST_F(SectorTest, LongTracksAndLargeSectorsReadWhole) {
    std::vector<SectorRecord> records;
    for (std::int32_t r = 1; r <= 200; ++r) {
        records.push_back(
            sectorRecord(4, 0, static_cast<std::uint8_t>(r), 1, sectorData(4, 0, r, 256 + r)));
    }
    Bytes large(65535);
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    load(DiskBuilder()
             .track(8, records)
             .track(9, {sectorRecord(4, 1, 1, 7, large)})
             .track(0, regularTrack(0, 0, 1, 16))
             .bytes());
    for (std::int32_t r : {200, 1, 120, 121, 122, 60}) {
        EXPECT_TRUE(bytesEqual(sectorData(4, 0, r, 256 + r), read(8, 4, 0, r, 1, 1000))) << r;
    }
    EXPECT_TRUE(bytesEqual(large, read(9, 4, 1, 1, 7, 65535)));
    EXPECT_TRUE(bytesEqual(sectorData(0, 0, 16, 256), read(0, 0, 0, 16, 1, 256)));
    std::uint8_t listing[1024];
    EXPECT_EQ(image.listSectorIds(8, listing, sizeof listing), 800);
    EXPECT_EQ(listing[4 * 199 + 2], 200);
}

TEST_F(SectorTest, ClosedOrUnselectedReaderFindsNothing) {
    std::uint8_t buffer[512] = {};
    d88::D88Image fresh;
    EXPECT_EQ(fresh.readSector(0, 0, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(fresh.readSectors(0, 0, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(fresh.listSectorIds(0, buffer, 512), 0);
    const std::string path =
        dir.write("one.d88", DiskBuilder().track(0, regularTrack(0, 0, 1, 1)).bytes());
    ASSERT_TRUE(fresh.open(path.c_str()));
    EXPECT_EQ(fresh.readSector(0, 0, 0, 1, 1, buffer, 256), 0) << "open, nothing selected";
    EXPECT_EQ(fresh.listSectorIds(0, buffer, 512), 0);
    ASSERT_TRUE(fresh.selectDisk(0));
    EXPECT_EQ(fresh.readSector(0, 0, 0, 1, 1, buffer, 256), 256);
    ASSERT_TRUE(fresh.open(nullptr));
    EXPECT_EQ(fresh.readSector(0, 0, 0, 1, 1, buffer, 256), 0) << "closed";
    EXPECT_EQ(fresh.listSectorIds(0, buffer, 512), 0);
}

// Two cylinders of two heads, each track with sectors 1..4 (or 1..16),
// stored in reverse order so that nothing relies on the tracks' order.
Bytes runDisk(std::int32_t lastSector) {
    DiskBuilder disk;
    for (std::int32_t track = 7; track >= 0; --track) {
        disk.track(track, regularTrack(track / 2, track % 2, 1, lastSector));
    }
    return disk.bytes();
}

Bytes runData(std::int32_t track, std::int32_t r, std::int32_t lastSector, std::int32_t sectors,
              std::int32_t firstSector = 1) {
    Bytes all;
    for (std::int32_t i = 0; i < sectors; ++i) {
        const Bytes one = sectorData(track / 2, track % 2, r, 256);
        all.insert(all.end(), one.begin(), one.end());
        if (r == lastSector) {
            ++track;
            r = firstSector;
        } else {
            ++r;
        }
    }
    return all;
}

TEST_F(SectorTest, RunStepsAcrossSectorHeadAndCylinder) {
    struct Case {
        const char* name;
        std::int32_t rangeLast;
        std::int32_t track, c, h, r;
        std::int32_t length;
        std::int32_t expected;
        Bytes data;
    };
    const Case cases[] = {
        {"default range, four whole tracks", 16, 0, 0, 0, 1, 16 * 256 * 4, 16 * 256 * 4,
         runData(0, 1, 16, 64)},
        {"last sector with head 0 goes to head 1", 16, 2, 1, 0, 16, 512, 512,
         runData(2, 16, 16, 2)},
        {"last sector with head 1 goes to the next cylinder", 16, 3, 1, 1, 16, 512, 512,
         runData(3, 16, 16, 2)},
        {"run off the last track ends early", 16, 7, 3, 1, 15, 1024, 512, runData(7, 15, 16, 2)},
        {"changed range crosses after its last sector", 8, 0, 0, 0, 7, 1024, 1024,
         runData(0, 7, 8, 4)},
        {"start beyond the range never changes track", 8, 1, 0, 1, 9, 4096, 8 * 256,
         runData(1, 9, 100, 8)},
        {"length not a multiple of the sector size", 16, 0, 0, 0, 1, 300, 300,
         prefix(runData(0, 1, 16, 2), 300)},
        {"length 0", 16, 0, 0, 0, 1, 0, 0, {}},
        {"negative length", 16, 0, 0, 0, 1, -256, 0, {}},
    };
    load(runDisk(16));
    for (const Case& c : cases) {
        image.setSectorRange(1, c.rangeLast);
        Bytes buffer(static_cast<std::size_t>(std::max(c.length, 0)) + 16, 0xEE);
        const std::int32_t got =
            image.readSectors(c.track, c.c, c.h, c.r, 1, buffer.data(), c.length);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(bytesEqual(c.data, Bytes(buffer.begin(), buffer.begin() + std::max(got, 0))))
            << c.name;
        EXPECT_EQ(buffer[static_cast<std::size_t>(std::max(c.length, 0))], 0xEE) << c.name;
    }
}

TEST_F(SectorTest, RunStartsEachTrackAtTheFirstSectorOfTheRange) {
    load(runDisk(4));
    image.setSectorRange(2, 3);
    Bytes buffer(768, 0xEE);
    EXPECT_EQ(image.readSectors(0, 0, 0, 2, 1, buffer.data(), 768), 768);
    EXPECT_TRUE(bytesEqual(
        concat({sectorData(0, 0, 2, 256), sectorData(0, 0, 3, 256), sectorData(0, 1, 2, 256)}),
        buffer));
}

TEST_F(SectorTest, RunRejectsSizeCodesWithoutAPositiveSize) {
    load(DiskBuilder().track(0, regularTrack(0, 0, 1, 1, 0)).bytes());
    std::uint8_t buffer[128];
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 0, buffer, 128), 128);
    for (std::int32_t n : {-1, 24, 31, 0x7FFFFFFF}) {
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(image.readSectors(0, 0, 0, 1, n, buffer, 128), 0) << n;
        EXPECT_EQ(buffer[0], 0xEE) << n;
    }
}

TEST_F(SectorTest, ShortSectorEndsTheRunWithItsDataInPlace) {
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 4);
    records[2].data = filled(100, 0x77);  // sector 3 holds only 100 bytes
    load(DiskBuilder().track(0, records).bytes());
    Bytes buffer(1024, 0xEE);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer.data(), 1024), 512);
    EXPECT_TRUE(bytesEqual(concat({sectorData(0, 0, 1, 256), sectorData(0, 0, 2, 256),
                                   filled(100, 0x77), filled(412, 0xEE)}),
                           buffer));
}

TEST_F(SectorTest, ListingHasItsOwnEndAndStaysInsideLength) {
    const std::vector<SectorRecord> records = {
        sectorRecord(9, 0, 1, 1, filled(10, 0), 0),  // a count of 0 does not end a listing
        sectorRecord(9, 0, 2, 2, {}, 7),
        sectorRecord(9, 1, 3, 3, filled(3, 0), 3),  // third record, count 3: the last
        sectorRecord(9, 0, 4, 1, filled(5, 0), 9),
    };
    load(DiskBuilder().track(5, records).bytes());
    struct Case {
        std::int32_t length;
        std::int32_t stored;
    };
    const Bytes ids = {9, 0, 1, 1, 9, 0, 2, 2, 9, 1, 3, 3};
    for (const Case& c : {Case{64, 12}, Case{12, 12}, Case{11, 8}, Case{6, 4}, Case{3, 0},
                          Case{0, 0}, Case{-4, 0}}) {
        Bytes buffer(80, 0xEE);
        EXPECT_EQ(image.listSectorIds(5, buffer.data(), c.length), c.stored) << c.length;
        const std::size_t stored = static_cast<std::size_t>(c.stored);
        EXPECT_TRUE(bytesEqual(
            Bytes(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(stored)),
            Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(stored))));
        EXPECT_EQ(buffer[stored], 0xEE) << c.length;
    }
    std::uint8_t absent[64];
    EXPECT_EQ(image.listSectorIds(6, absent, 64), 0) << "absent track";
}

TEST_F(SectorTest, ListingStopsWhereTheFileEnds) {
    const std::vector<SectorRecord> records = {sectorRecord(1, 0, 1, 1, filled(4, 0), 9),
                                               sectorRecord(1, 0, 2, 1, filled(4, 0), 9)};
    const Bytes disk = DiskBuilder().track(0, records).bytes();
    // The second record's header is cut after 8 of its 16 bytes.
    load(Bytes(disk.begin(), disk.end() - 12));
    std::uint8_t buffer[64];
    EXPECT_EQ(image.listSectorIds(0, buffer, 64), 4);
}

}  // namespace

// The window is filled one way for a walk going forward, another for a
// lookup far away and another for a step back: in every order of tracks,
// every header and every sector comes out as it lies in the file, and the
// first headers of tracks looked at from the last down lead to their data.
TEST_F(SectorTest, EveryOrderOfTracksReadsTheSameBytes) {
    load(regular2dDisk().bytes());
    std::vector<std::int32_t> forward;
    for (std::int32_t track = 0; track < 80; ++track) {
        forward.push_back(track);
    }
    std::vector<std::int32_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::int32_t> jumping;
    for (std::int32_t i = 0; i < 40; ++i) {
        jumping.push_back(i);
        jumping.push_back(79 - i);
    }
    std::vector<std::int32_t> strided;
    for (std::int32_t start = 0; start < 7; ++start) {
        for (std::int32_t track = start; track < 80; track += 7) {
            strided.push_back(track);
        }
    }
    const std::pair<const char*, std::vector<std::int32_t>> orders[] = {
        {"forward", forward}, {"backward", backward}, {"jumping", jumping}, {"strided", strided}};
    for (const auto& [name, tracks] : orders) {
        for (const bool headersFirst : {false, true}) {
            for (const std::int32_t track : tracks) {
                const std::int32_t c = track / 2;
                const std::int32_t h = track % 2;
                if (headersFirst) {
                    d88::SectorHeader first;
                    ASSERT_EQ(image.listSectorHeaders(track, &first, 1), 1) << name << " " << track;
                    EXPECT_EQ(first.c, c) << name << " track " << track;
                    EXPECT_EQ(first.r, 1) << name << " track " << track;
                    Bytes data(256);
                    ASSERT_EQ(image.readRecordData(first, data.data(), 256), 256) << name;
                    EXPECT_TRUE(bytesEqual(sectorData(c, h, 1, 256), data))
                        << name << " track " << track;
                    continue;
                }
                for (const std::int32_t r : {16, 1, 9}) {
                    EXPECT_TRUE(bytesEqual(sectorData(c, h, r, 256), read(track, c, h, r, 1, 256)))
                        << name << " track " << track << " R" << r;
                }
            }
        }
    }
}
