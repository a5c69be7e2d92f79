// Runs the real d88ls on tracks whose records are told apart or grouped by
// what they share: the findings of one oddity and several values, the
// copies of several IDs, the ranges of the listing.
#include "test_support.h"

namespace {

// Builds a single track from hand-made records, runs d88ls on it and compares the text it prints.
// One test takes the findings of --check, where records with the same oddity and value share a
// line even when others lie between them. The other takes the plain listing, where only neighbours
// with the same notes join into a range. The helpers before the tests make records that differ in
// just one respect, so a grouping can be traced to it.
class D88lsGroupingTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    TempDir dir;
};

// N is 1, so 256 bytes (128 << 1) would be nominal; a dataSize of 100 or 200 is not.
SectorRecord sized(std::uint8_t r, std::int32_t dataSize) {
    return sectorRecord(0, 0, r, 1, Bytes(static_cast<std::size_t>(dataSize), 0), -1, dataSize);
}

SectorRecord withStatus(std::uint8_t r, std::uint8_t status) {
    SectorRecord record = sectorRecord(0, 0, r, 1, sectorData(0, 0, r, 256));
    record.status = status;
    return record;
}

// The mark is set whatever the status says, so a record can be deleted by the mark alone.
SectorRecord deleted(std::uint8_t r, std::uint8_t status) {
    SectorRecord record = withStatus(r, status);
    record.deletedMark = 0x10;
    return record;
}

TEST_F(D88lsGroupingTest, FindingsOfOneTrackAreGroupedByWhatTheySay) {
    struct Case {
        const char* name;
        std::vector<SectorRecord> records;
        std::string wanted;  // the lines of --check
    };
    // The first record starts at 0x2B0 and each takes a 16-byte header and its data: after 100
    // bytes the next is at 0x324, after 256 at 0x3C0. Copies are reported at the second one, in
    // order of ID, so R1 at record 3 comes before R2 at record 2.
    const Case cases[] = {
        {"two data sizes, interleaved",
         {sized(1, 100), sized(2, 200), sized(3, 100), sized(4, 200), sized(5, 100)},
         "warning data-size-not-nominal disk 0 track 0 record 0 (C0 H0 R1 N1) at 0x2B0: data "
         "size 100 is not 128 << N in 3 records: R1, R3, R5\n"
         "warning data-size-not-nominal disk 0 track 0 record 1 (C0 H0 R2 N1) at 0x324: data "
         "size 200 is not 128 << N in 2 records: R2, R4\n"},
        {"two CRC errors, interleaved",
         {withStatus(1, 0xB0), withStatus(2, 0xA0), withStatus(3, 0xB0)},
         "error crc-error disk 0 track 0 record 0 (C0 H0 R1 N1) at 0x2B0: data CRC error in 2 "
         "records: R1, R3\n"
         "error crc-error disk 0 track 0 record 1 (C0 H0 R2 N1) at 0x3C0: ID CRC error\n"},
        {"copies of two IDs, interleaved",
         {withStatus(2, 0), withStatus(1, 0), withStatus(2, 0), withStatus(1, 0), withStatus(2, 0)},
         "warning duplicate-id disk 0 track 0 record 3 (C0 H0 R1 N1) at 0x5E0: C0 H0 R1 N1 "
         "appears 2 times (records 1, 3); their data are identical\n"
         "warning duplicate-id disk 0 track 0 record 2 (C0 H0 R2 N1) at 0x4D0: C0 H0 R2 N1 "
         "appears 3 times (records 0, 2, 4); their data are identical\n"},
    };
    for (const Case& c : cases) {
        const RunResult result =
            run({"--check", dir.write("grouped.d88", DiskBuilder().track(0, c.records).bytes())});
        // The whole output is compared, so a finding too many fails as well as one too few.
        EXPECT_EQ(result.out, c.wanted) << c.name;
    }
}

TEST_F(D88lsGroupingTest, ListingRangesJoinRecordsOfTheSameNotes) {
    struct Case {
        const char* name;
        std::vector<SectorRecord> records;
        std::string wanted;  // the track's line
    };
    // R1 to R3 join in the first case because both ways of being deleted print the same note. In
    // the second the CRC error of R2 splits the range, and R3 starts a new one.
    const Case cases[] = {
        {"deleted by the mark, then by the mark and the status",
         {deleted(1, 0), deleted(2, 0x10), deleted(3, 0)},
         "  track 0 (C0 H0): 3 sectors: C0 H0 R1-3 N1 (256) deleted\n"},
        {"a status between alike records",
         {withStatus(1, 0), withStatus(2, 0xB0), withStatus(3, 0)},
         "  track 0 (C0 H0): 3 sectors: C0 H0 R1 N1 (256), C0 H0 R2 N1 (256) data CRC error, C0 "
         "H0 R3 N1 (256)\n"},
    };
    for (const Case& c : cases) {
        const RunResult result =
            run({dir.write("listed.d88", DiskBuilder().track(0, c.records).bytes())});
        EXPECT_NE(result.out.find(c.wanted), std::string::npos) << c.name << ":\n" << result.out;
    }
}

}  // namespace
