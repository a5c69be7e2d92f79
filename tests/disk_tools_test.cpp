// Runs the real d88raw, d88split and d88join on images built in code: flat
// images against ones built here from the same sector data, what each says
// of a damaged disk, the round trip of a split and a join, every refusal,
// and the old output kept when writing or reading fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "test_support.h"

namespace {

// Placed under the output's name before a run that is expected to fail. Finding these four bytes
// there afterwards shows that the program neither truncated nor replaced the file.
const Bytes kOld = {'o', 'l', 'd', '\n'};

// A flat image as established converters write it, from the sector data
// the builder puts in each record.
Bytes flatImage(std::int32_t cylinders, std::int32_t heads, std::int32_t sectors,
                std::int32_t size) {
    // The cylinder varies slowest, then the head, then the sector, and sector IDs count from 1
    // while cylinders and heads count from 0. Nothing stands between sectors, so a call with 40,
    // 2, 16 and 256 gives 327,680 bytes and sector R of cylinder c, head h starts at ((c * 2 + h)
    // * 16 + R - 1) * 256.
    Bytes flat;
    for (std::int32_t c = 0; c < cylinders; ++c) {
        for (std::int32_t h = 0; h < heads; ++h) {
            for (std::int32_t r = 1; r <= sectors; ++r) {
                const Bytes data = sectorData(c, h, r, size);
                flat.insert(flat.end(), data.begin(), data.end());
            }
        }
    }
    return flat;
}

// The expected messages take the system's own wording for an errno value, so the tests don't
// depend on how one C library phrases it.
std::string errorText(int error) { return std::strerror(error); }

// Passed as inChild, so that the limit binds the program under test and not the test process. A
// write past 8,192 bytes fails with EFBIG only where SIGXFSZ is ignored or handled; by default
// that signal ends the process. The tests that use this expect the EFBIG message, so they also
// depend on the program living through the signal.
void limitFileSize() {
    const rlimit limit{8192, 8192};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test process. The tests
        // expect a status of 0, 1 or 2 from the tools, so 125 can't pass for a result.
        _exit(125);
    }
}

// GoogleTest builds a new fixture object for each test, so each test has a directory of its own.
// The three runners hand that directory to runProgram, and the tests pass plain relative names
// that the helpers below look up in the same place. Messages can therefore be compared whole,
// without a temporary path in them.
class DiskToolsTest : public ::testing::Test {
protected:
    RunResult raw(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
        return runProgram(D88RAW_PATH, dir.path(), args, inChild);
    }
    RunResult split(const std::vector<std::string>& args,
                    const std::function<void()>& inChild = {}) {
        return runProgram(D88SPLIT_PATH, dir.path(), args, inChild);
    }
    RunResult join(const std::vector<std::string>& args,
                   const std::function<void()>& inChild = {}) {
        return runProgram(D88JOIN_PATH, dir.path(), args, inChild);
    }
    void writeOld(const std::string& name) { dir.write(name, kOld); }
    Bytes contents(const std::string& name) { return readFile(dir.file(name)); }

    TempDir dir;
};

TEST_F(DiskToolsTest, RawImageOfARegularDiskIsItsSectorsInOrder) {
    // The same disk with its tracks stored last first and the records of
    // each in reverse: the flat image follows the IDs, not the file.
    DiskBuilder reversed;
    for (std::int32_t track = 79; track >= 0; --track) {
        // Track numbers interleave the heads: track / 2 is the cylinder and track % 2 the head, so
        // track 79 is cylinder 39, head 1. The other tests number their tracks in the same way.
        std::vector<SectorRecord> records = regularTrack(track / 2, track % 2, 1, 16);
        std::reverse(records.begin(), records.end());
        reversed.track(track, records);
    }
    const Bytes wanted = flatImage(40, 2, 16, 256);
    for (const Bytes& image : {regular2dDisk().bytes(), reversed.bytes()}) {
        dir.write("disk.d88", image);
        const RunResult result = raw({"disk.d88", "disk.2d"});
        EXPECT_EQ(result.status, 0) << result.command;
        // The inferred geometry goes to standard error and standard output stays empty, because
        // standard output may have to carry the image itself when the output is "-".
        EXPECT_EQ(result.err, "d88raw: disk.d88: 40 cylinders, 2 heads, 16 sectors of 256 bytes\n");
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(bytesEqual(wanted, contents("disk.2d")));
    }
    // Listing the whole directory also catches a temporary file left behind by a run that
    // succeeded.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"disk.d88", "disk.2d"}));
}

// Each record of track 0 gets a different defect, and the test checks three things: the bytes
// written, the detailed lines of -v and the closing counts. The detailed lines follow the flat
// image's sector order first, then the left-over records in the order they have on the disk.
TEST_F(DiskToolsTest, RawImageFillsAndReportsWhatTheDiskLacks) {
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 6);
    records[1].status = 0xB0;                                       // R2: a data CRC error
    // Erasing index 2 moves the later records down, so from here on R4 is at index 2, R5 at 3 and
    // R6 at 4. The three records appended below land at 5, 6 and 7, the indexes used with offsets
    // further down.
    records.erase(records.begin() + 2);                             // R3: missing
    records[2].data.resize(100);                                    // R4: short
    records[3].data = sectorData(0, 0, 5, 300);                     // R5: more than a sector
    records.push_back(sectorRecord(0, 0, 1, 1, Bytes(256, 0x11)));  // a later R1
    records.push_back(sectorRecord(0, 0, 9, 2, sectorData(0, 0, 9, 512)));  // another size
    records.push_back(sectorRecord(1, 0, 2, 1, sectorData(1, 0, 2, 256)));  // not this track's
    const Bytes image = DiskBuilder()
                            .track(0, records)
                            .track(2, regularTrack(1, 0, 1, 6))  // outside 1 cylinder
                            .bytes();
    dir.write("damaged.d88", image);

    const RunResult result =
        raw({"-v", "--geometry=1x1x6x256", "--fill", "0xE5", "damaged.d88", "flat.img"});
    // Status 2 means that the output was written but is not a full or faithful copy. Status 1 is
    // kept for runs that leave the output alone.
    EXPECT_EQ(result.status, 2) << result.command;
    Bytes wanted;
    for (const Bytes& part :
         {sectorData(0, 0, 1, 256), sectorData(0, 0, 2, 256), Bytes(256, 0xE5)}) {
        // R2 is expected with its data as stored: a CRC error is reported but does not cause the
        // sector to be filled. R3 has no record, so its whole 256 bytes are the fill byte.
        wanted.insert(wanted.end(), part.begin(), part.end());
    }
    // R4 keeps its 100 recorded bytes and gets 156 fill bytes. Building it from a call for 100
    // bytes, and R5 from a call for 256 where the record was made with 300, relies on sectorData
    // giving the same leading bytes whatever size is asked for.
    Bytes shortSector = sectorData(0, 0, 4, 100);
    shortSector.resize(256, 0xE5);
    const Bytes longSector = sectorData(0, 0, 5, 256);
    for (const Bytes& part : {shortSector, longSector, sectorData(0, 0, 6, 256)}) {
        wanted.insert(wanted.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(bytesEqual(wanted, contents("flat.img")));
    // These positions count from the start of the track, so the track's own place in the file is
    // added to each. With 16 header bytes per record, the repeated R1 at index 5 follows 5 * 16 +
    // 256 + 256 + 100 + 300 + 256 = 1,248 bytes, which puts it at 688 + 1,248 = 1,936, or 0x790.
    const std::vector<std::size_t> offsets = recordOffsets(records);
    auto hex = [](std::size_t position) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%zX", position);
        return std::string(text);
    };
    // The disk header takes 688 bytes, and the first track stored follows it directly.
    const std::size_t trackZero = 0x2B0;
    const std::string prefix = "d88raw: flat.img: ";
    std::string wantedErr =
        prefix + "C0 H0 R2 N1 (track 0): data CRC error\n" + prefix +
        "C0 H0 R3 N1 (track 0): missing, filled with 0xE5\n" + prefix +
        "C0 H0 R4 N1 (track 0): short, 100 of 256 bytes, filled with 0xE5\n" + prefix +
        "C0 H0 R5 N1 (track 0): holds 300 bytes, only the first 256 are in flat.img\n" + prefix +
        "record C0 H0 R1 N1 of track 0 at " + hex(trackZero + offsets[5]) +
        ": not reached by the search (a repeat of its ID, or after a count of 0), not in "
        "flat.img\n" +
        prefix + "record C0 H0 R9 N2 of track 0 at " + hex(trackZero + offsets[6]) +
        ": outside the geometry, not in flat.img\n" + prefix + "record C1 H0 R2 N1 of track 0 at " +
        hex(trackZero + offsets[7]) + ": outside the geometry, not in flat.img\n";
    // Track 2 begins where the last record of track 0 ends, after that record's 16 header bytes
    // and 256 data bytes. If a record is appended to track 0 or the last one changes size, this
    // sum has to change with it.
    const std::size_t trackTwo = trackZero + offsets[7] + 16 + 256;
    // The geometry asks for one cylinder, so all six records of track 2 are left over. Each takes
    // 272 bytes, hence the step between their positions.
    for (std::size_t r = 1; r <= 6; ++r) {
        wantedErr += prefix + "record C1 H0 R" + std::to_string(r) + " N1 of track 2 at " +
                     hex(trackTwo + (r - 1) * (16 + 256)) +
                     ": outside the geometry, not in flat.img\n";
    }
    // The counts add up the lines above: R3 and R4 are the 2 missing or short, R5 is the long one,
    // R2 has the CRC error. The 8 records outside are R9, the C1 record on track 0 and the six of
    // track 2, and the repeated R1 is counted apart from them. The wording changes with the
    // number, "1 sector holds" against "8 records lie".
    wantedErr += prefix + "2 of 6 sectors missing or short, filled with 0xE5\n" + prefix +
                 "1 sector holds more than 256 bytes; only the first 256 of each are in "
                 "flat.img\n" +
                 prefix + "1 sector carries a CRC error\n" + prefix +
                 "8 records of the disk lie outside the geometry and are not in flat.img\n" +
                 prefix +
                 "1 record of the disk repeats an ID or lies past a count of 0, and is not in "
                 "flat.img\n";
    EXPECT_EQ(result.err, wantedErr);

    // Without -v, the counts alone; the fill byte also in decimal.
    const RunResult quiet = raw({"--geometry=1x1x6x256", "-f229", "damaged.d88", "flat.img"});
    EXPECT_EQ(quiet.status, 2) << quiet.command;
    // The quiet run must give exactly the tail of the detailed text, starting at its first count.
    // 229 is 0xE5, so the line that names the fill byte matches too.
    EXPECT_EQ(quiet.err, wantedErr.substr(wantedErr.find(prefix + "2 of 6")));
}

TEST_F(DiskToolsTest, AMissingSectorCountsOnceAndCountZeroEndsTheSearch) {
    // As the reader's search: R3 comes after a record whose count is 0, so
    // it is not found, though it is there.
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 3);
    // The zero ends the search at R2 itself, not after it. R2 and R3 are therefore both reported
    // as missing, and both are also counted as records that the search did not reach.
    records[1].sectorCount = 0;
    dir.write("zero.d88", DiskBuilder().track(0, records).bytes());
    const RunResult result = raw({"-g", "1x1x3x256", "zero.d88", "flat.img"});
    EXPECT_EQ(result.status, 2) << result.command;
    Bytes wanted = sectorData(0, 0, 1, 256);
    // Growing the one sector that is found to three sectors adds 512 zeros, the fill used when no
    // --fill is given.
    wanted.resize(3 * 256, 0x00);
    EXPECT_TRUE(bytesEqual(wanted, contents("flat.img")));
    EXPECT_EQ(result.err,
              "d88raw: flat.img: 2 of 3 sectors missing or short, filled with 0x00\n"
              "d88raw: flat.img: 2 records of the disk repeat an ID or lie past a count of 0, and "
              "are not in flat.img\n");
}

// MAME's floptool, an independent reader of D88 files, writes the flat
// image of a disk whose unused track slots are blank as formatting tools
// leave them: both must give the same bytes.
TEST_F(DiskToolsTest, RawOfADiskWithBlankSlotsIsWhatFloptoolWrites) {
    const std::string floptool = onPath("floptool");
    if (floptool.empty()) {
        GTEST_SKIP() << "floptool (mame-tools) is not installed";
    }
    DiskBuilder disk = regular2dDisk();
    for (std::int32_t track = 80; track < 84; ++track) {
        // The record has an ID of zeros, a sector count of 0 and 5,616 bytes of zeros. If these
        // slots counted as tracks, 84 of them would make 42 cylinders; the expected geometry stays
        // at 40.
        disk.track(track, {sectorRecord(0, 0, 0, 0, Bytes(5616, 0), 0, 0)});
    }
    dir.write("blank.d88", disk.bytes());
    const RunResult result = raw({"blank.d88", "ours.2d"});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.err, "d88raw: blank.d88: 40 cylinders, 2 heads, 16 sectors of 256 bytes\n");
    const RunResult theirs = runProgram(floptool.c_str(), dir.path(),
                                        {"flopconvert", "d88", "2d", "blank.d88", "theirs.2d"});
    // This must stop the test, since without a finished conversion there is no file worth
    // comparing below.
    ASSERT_EQ(theirs.status, 0) << theirs.command << theirs.err;
    EXPECT_TRUE(bytesEqual(contents("theirs.2d"), contents("ours.2d")));
}

// Each of the first five records carries one attribute that a flat image has no room for, and R6
// is left regular. The data is untouched, so any wrong byte in the output comes from the handling
// of the attributes.
TEST_F(DiskToolsTest, RawCountsEveryAttributeAFlatImageCannotHold) {
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 6);
    records[0].density = 0x40;  // FM
    records[1].status = 0x05;   // a status without a name
    // Only the size code in the ID changes; the 256 bytes of data stay. The sector wanted has N1
    // in its ID, so this one change is reported twice: R3 N1 is missing, and the R3 N2 record lies
    // outside the geometry.
    records[2].n = 2;           // R3 N2: no sector of a 256-byte image
    records[3].reserved[2] = 0x01;
    records[4].status = 0x10;  // deleted data, though the mark says not
    dir.write("odd.d88", DiskBuilder().track(0, records).bytes());
    const RunResult result = raw({"-v", "-g", "1x1x6x256", "odd.d88", "flat.img"});
    EXPECT_EQ(result.status, 2) << result.command;
    const std::string prefix = "d88raw: flat.img: ";
    for (const char* line :
         {"C0 H0 R1 N1 (track 0): recorded in FM (single density), not shown in flat.img",
          "C0 H0 R2 N1 (track 0): status 0x05, a status without a known meaning",
          "C0 H0 R3 N1 (track 0): missing, filled with 0x00",
          "C0 H0 R4 N1 (track 0): reserved header bytes that are not 0, not in flat.img",
          "C0 H0 R5 N1 (track 0): deleted data, the mark is not in flat.img",
          "1 of 6 sectors missing or short, filled with 0x00",
          "1 sector is recorded in FM (single density); the density is not in flat.img",
          "1 sector carries an FDC status without a known meaning",
          "1 sector has reserved header bytes that are not 0; they are not in flat.img",
          "1 sector holds deleted data; the mark is not in flat.img",
          "1 record of the disk lies outside the geometry and is not in flat.img"}) {
        // Each line is searched for on its own, closed by its newline. That pins the wording of a
        // line but neither the order of the lines nor the absence of others.
        EXPECT_NE(result.err.find(prefix + line + "\n"), std::string::npos) << line << "\n"
                                                                            << result.err;
    }
    Bytes wanted = flatImage(1, 1, 6, 256);
    // Bytes 512 to 767 are the third sector, the one whose ID no longer matches. The other five
    // are expected unchanged, the FM and the deleted one included.
    std::fill(wanted.begin() + 2 * 256, wanted.begin() + 3 * 256, 0);
    EXPECT_TRUE(bytesEqual(wanted, contents("flat.img")));
}

TEST_F(DiskToolsTest, RawOfADiskCutOffAtATrackBoundaryHasItsWholeSize) {
    const Bytes whole = regular2dDisk().bytes();
    // The file ends after cylinder 22: 46 tracks of 16 records of 272 bytes.
    const std::size_t kept = 688 + 46 * 16 * 272;
    dir.write("cut.d88", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)));
    const RunResult result = raw({"cut.d88", "flat.img"});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "d88raw: cut.d88: 40 cylinders, 2 heads, 16 sectors of 256 bytes");
    // The header is intact and still names 80 tracks, so the geometry stays at 40 cylinders. 46 *
    // 16 = 736 sectors remain of 1,280, which leaves 544 to be filled.
    EXPECT_NE(result.err.find("d88raw: flat.img: 544 of 1280 sectors missing or short"),
              std::string::npos)
        << result.err;
    Bytes wanted = flatImage(40, 2, 16, 256);
    std::fill(wanted.begin() + 46 * 16 * 256, wanted.end(), 0);
    EXPECT_TRUE(bytesEqual(wanted, contents("flat.img")));
}

TEST_F(DiskToolsTest, RawReadsNoSectorOfTheNextDisk) {
    // Track 0 of disk 0 holds R1 and R2 and promises 4; disk 1 follows.
    const Bytes first = DiskBuilder()
                            .track(0, {sectorRecord(0, 0, 1, 1, sectorData(0, 0, 1, 256), 4),
                                       sectorRecord(0, 0, 2, 1, sectorData(0, 0, 2, 256), 4)})
                            .bytes();
    // Disk 1's first header bytes read as a record C0 H0 R3 N1 of 256 bytes.
    DiskBuilder next;
    // Read as a record header, this is C0 H0 R3 N1, a sector count of 4 in bytes 4 and 5, and a
    // data size in bytes 14 and 15, low byte first: 0x0100, or 256. It stands exactly where disk
    // 0's third record would be, so a search that trusted the promised count of 4 would take it
    // for R3.
    const std::uint8_t recordThree[16] = {0, 0, 3, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01};
    for (std::int32_t i = 0; i < 16; ++i) {
        next.headerByte(i, recordThree[i]);
    }
    dir.write("two.d88", concat({first, next.track(0, regularTrack(0, 0, 3, 4)).bytes()}));
    const RunResult result = raw({"-g", "1x1x4x256", "two.d88", "flat.img"});
    EXPECT_EQ(result.status, 2) << result.command;
    // Two real sectors and then zeros: had the search run on into disk 1, the third sector would
    // hold part of that disk's header.
    Bytes wanted = flatImage(1, 1, 2, 256);
    wanted.resize(4 * 256, 0);
    EXPECT_TRUE(bytesEqual(wanted, contents("flat.img")));
}

// Each case builds one disk, lets the program work out the geometry and checks both the line that
// reports it and the size of the file. Several of these disks lack sectors, so the exit status
// differs between cases and is not compared.
TEST_F(DiskToolsTest, GeometryIsInferredFromTheTracksThatHoldRecords) {
    struct Case {
        const char* name;
        DiskBuilder disk;
        std::string geometry;
        std::size_t size;
    };
    DiskBuilder singleSided;
    DiskBuilder highDensity;
    DiskBuilder oddTrack;
    for (std::int32_t c = 0; c < 3; ++c) {
        // Only even tracks are used, so head 1 holds no record and the image must come out with
        // one head.
        singleSided.track(2 * c, regularTrack(c, 0, 1, 16));
        for (std::int32_t h = 0; h < 2; ++h) {
            highDensity.track(2 * c + h, regularTrack(c, h, 1, 8, 3));
            // One track of six has 10 sectors and the other five have 16. The expected result is
            // 16, the number found on most of the tracks, and not that of one odd track.
            oddTrack.track(2 * c + h, regularTrack(c, h, 1, c == 1 && h == 0 ? 10 : 16));
        }
    }
    DiskBuilder oneSector;
    // N is 0 here, which stands for 128 bytes, since the size is 128 shifted left by N. The case
    // also checks the singular words in the reported line.
    oneSector.track(0, regularTrack(0, 0, 1, 1, 0));
    // Formatting tools leave blank slots: a record of zeros whose count is 0.
    DiskBuilder blankSlots;
    DiskBuilder highestOnHeadZero;
    DiskBuilder tie;
    for (std::int32_t track = 0; track < 6; ++track) {
        blankSlots.track(track, regularTrack(track / 2, track % 2, 1, 16));
    }
    for (std::int32_t track = 6; track < 10; ++track) {
        // Tracks 6 to 9 would raise the disk from 3 cylinders to 5 if blank slots counted as
        // tracks with records.
        blankSlots.track(track, {sectorRecord(0, 0, 0, 0, Bytes(5616, 0), 0, 0)});
    }
    for (std::int32_t track = 0; track < 5; ++track) {
        // The last track is 4, cylinder 2 on head 0, and track 5 is absent. Two heads are still
        // expected, so the head count can't be taken from the highest track alone.
        highestOnHeadZero.track(track, regularTrack(track / 2, track % 2, 1, 16));
    }
    for (std::int32_t track = 0; track < 4; ++track) {
        // Tracks 0 and 1 have 10 sectors and tracks 2 and 3 have 16. With two votes each, the
        // larger number has to win, as the smaller would drop sectors that exist.
        tie.track(track, regularTrack(track / 2, track % 2, 1, track < 2 ? 10 : 16));
    }
    DiskBuilder sparse;
    sparse.track(0, regularTrack(0, 0, 1, 16)).track(79, regularTrack(39, 1, 1, 16));
    DiskBuilder shared;
    // Track 1 points at the records of track 0, right after the header. It still counts as a track
    // that holds records, so two heads are expected although the records carry head 0.
    shared.track(0, regularTrack(0, 0, 1, 16)).trackOffset(1, 0x2B0);
    const Case cases[] = {
        {"single-sided", singleSided, "3 cylinders, 1 head, 16 sectors of 256 bytes", 3 * 16 * 256},
        {"high density", highDensity, "3 cylinders, 2 heads, 8 sectors of 1024 bytes",
         3 * 2 * 8 * 1024},
        {"one short track", oddTrack, "3 cylinders, 2 heads, 16 sectors of 256 bytes",
         3 * 2 * 16 * 256},
        {"one sector", oneSector, "1 cylinder, 1 head, 1 sector of 128 bytes", 128},
        {"blank slots", blankSlots, "3 cylinders, 2 heads, 16 sectors of 256 bytes",
         3 * 2 * 16 * 256},
        {"highest track on head 0", highestOnHeadZero,
         "3 cylinders, 2 heads, 16 sectors of 256 bytes", 3 * 2 * 16 * 256},
        {"a tie of 16 and 10 sectors", tie, "2 cylinders, 2 heads, 16 sectors of 256 bytes",
         2 * 2 * 16 * 256},
        {"tracks 0 and 79 only", sparse, "40 cylinders, 2 heads, 16 sectors of 256 bytes",
         40 * 2 * 16 * 256},
        {"two tracks at one offset", shared, "1 cylinder, 2 heads, 16 sectors of 256 bytes",
         2 * 16 * 256},
    };
    for (const Case& c : cases) {
        dir.write("disk.d88", c.disk.bytes());
        const RunResult result = raw({"disk.d88", "flat.img"});
        // Only the first line is compared, because the disks with absent sectors add their counts
        // after it.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "d88raw: disk.d88: " + c.geometry)
            << c.name;
        EXPECT_EQ(contents("flat.img").size(), c.size) << c.name;
    }
}

TEST_F(DiskToolsTest, RawRefusesWithoutTouchingOut) {
    dir.write("one.d88", regular2dDisk().bytes());
    dir.write("empty-disk.d88", DiskBuilder().bytes());
    // 4,768 bytes that name a flat image of over a gigabyte.
    std::vector<SectorRecord> tiny;
    // The counter is wider than the ID byte on purpose: an 8-bit counter wraps from 255 to 0 and
    // the loop would never end.
    for (std::int32_t r = 1; r <= 255; ++r) {
        // The records claim N8, 32,768 bytes, but store no data, so each takes 16 bytes: 688 + 255
        // * 16 = 4,768. Track 163 is cylinder 81, head 1, and the inferred image would be 82 * 2 *
        // 255 * 32,768 = 1,370,357,760 bytes.
        tiny.push_back(sectorRecord(81, 1, static_cast<std::uint8_t>(r), 8, Bytes{}));
    }
    dir.write("crafted.d88", DiskBuilder().track(163, tiny).bytes());
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // The cases mix bad arguments, unusable files and a geometry too large for its disk. The one
    // with 1x2x1x32768 has a valid geometry at the upper size limit; it must get past the geometry
    // check and fail on the disk number instead.
    const Case cases[] = {
        {{"missing.d88", "OUT"}, "d88raw: missing.d88: " + errorText(ENOENT)},
        {{"-d", "1", "one.d88", "OUT"}, "d88raw: one.d88: no disk 1, the image holds 1"},
        {{"empty-disk.d88", "OUT"},
         "d88raw: empty-disk.d88: the disk holds no track with records; give --geometry"},
        {{"crafted.d88", "OUT"},
         "d88raw: crafted.d88: the inferred geometry, 82 cylinders, 2 heads, 255 sectors of "
         "32768 bytes, makes 1370357760 bytes of a disk of 4768; give --geometry"},
        {{"--geometry", "83x2x16x256", "one.d88", "OUT"},
         "d88raw: not a geometry: '83x2x16x256' (CxHxSxSIZE: up to 82 cylinders, 2 heads, 255 "
         "sectors, a size of 128 to 32768 bytes)"},
        {{"-g", "40x2x16x300", "one.d88", "OUT"},
         "d88raw: not a geometry: '40x2x16x300' (CxHxSxSIZE: up to 82 cylinders, 2 heads, 255 "
         "sectors, a size of 128 to 32768 bytes)"},
        {{"-g", "40x2x16", "one.d88", "OUT"},
         "d88raw: not a geometry: '40x2x16' (CxHxSxSIZE: up to 82 cylinders, 2 heads, 255 "
         "sectors, a size of 128 to 32768 bytes)"},
        {{"-g", "1x2x1x32768", "-d", "1", "one.d88", "OUT"},
         "d88raw: one.d88: no disk 1, the image holds 1"},
        {{"-g", "0x2x16x256", "one.d88", "OUT"},
         "d88raw: not a geometry: '0x2x16x256' (CxHxSxSIZE: up to 82 cylinders, 2 heads, 255 "
         "sectors, a size of 128 to 32768 bytes)"},
        {{"-g", "40x2x16x256junk", "one.d88", "OUT"},
         "d88raw: not a geometry: '40x2x16x256junk' (CxHxSxSIZE: up to 82 cylinders, 2 heads, "
         "255 sectors, a size of 128 to 32768 bytes)"},
        {{"--fill", "256", "one.d88", "OUT"}, "d88raw: not a byte: '256'"},
        {{"--fill=-1", "one.d88", "OUT"}, "d88raw: not a byte: '-1'"},
        {{"one.d88"}, "d88raw: an image and an output file are needed"},
        {{"one.d88", "OUT", "extra"}, "d88raw: too many arguments"},
        {{"--disk=", "one.d88", "OUT"}, "d88raw: not a disk number: ''"},
        {{"-x", "one.d88", "OUT"}, "d88raw: unknown option '-x'"},
        {{"one.d88", "OUT", "--fill"}, "d88raw: option '--fill' needs a byte"},
    };
    for (const Case& c : cases) {
        writeOld("OUT");
        const RunResult result = raw(c.args);
        EXPECT_EQ(result.status, 1) << result.command;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine) << result.command;
        EXPECT_EQ(contents("OUT"), kOld) << result.command;
        // The set is the same for every case, also where OUT is not among the arguments, since
        // writeOld puts it there before each run. A leftover temporary file would show up here.
        EXPECT_EQ(entries(dir.path()),
                  (std::set<std::string>{"one.d88", "empty-disk.d88", "crafted.d88", "OUT"}))
            << result.command;
    }
}

TEST_F(DiskToolsTest, RawOutOfMemoryIsReportedAndLeavesNoFile) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers need more address space than the limit";
    }
    dir.write("disk.d88", regular2dDisk().bytes());
    writeOld("OUT");
    // 10 MB of address space: the program starts, but a track of 255
    // sectors of 32 KiB, 8 MB, does not fit beside it.
    const RunResult result = raw({"-g", "82x2x255x32768", "disk.d88", "OUT"}, [] {
        // The limit is on address space and not on memory in use, so a large request fails at once
        // instead of being granted and running short later. 10 << 20 is 10,485,760 bytes, and a
        // track of 255 * 32,768 = 8,355,840 would have to fit next to the program and its
        // libraries.
        const rlimit limit{10 << 20, 10 << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(125);
        }
    });
    EXPECT_EQ(result.status, 1) << result.command;
    EXPECT_EQ(result.err, "d88raw: out of memory\n");
    EXPECT_EQ(contents("OUT"), kOld);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"disk.d88", "OUT"}));
}

TEST_F(DiskToolsTest, RawKeepsOutWhenWritingOrReadingFails) {
    dir.write("disk.d88", regular2dDisk().bytes());
    writeOld("OUT");
    // 327,680 bytes to write against a limit of 8 KiB.
    RunResult result = raw({"disk.d88", "OUT"}, limitFileSize);
    EXPECT_EQ(result.status, 1) << result.command;
    // The message is searched for and not compared whole, because the line with the inferred
    // geometry is printed before the write fails.
    EXPECT_NE(result.err.find("d88raw: OUT: " + errorText(EFBIG) + "\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(contents("OUT"), kOld);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"disk.d88", "OUT"}));

    result = raw({"disk.d88", "missing/OUT"});
    EXPECT_EQ(result.status, 1) << result.command;
    // The expected text names the directory as well as the output, since what fails is creating a
    // new file in that directory.
    EXPECT_NE(result.err.find("d88raw: missing/OUT: can't create a file in missing: " +
                              errorText(ENOENT) + "\n"),
              std::string::npos)
        << result.err;

    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is needed to inject read errors";
    }
    // The program and the read filter get the same resolved path. If the temporary directory is
    // reached through a symbolic link, two spellings of the path might not match and no error
    // would be injected.
    const std::string path = std::filesystem::canonical(dir.file("disk.d88")).string();
    // The image's reads: two headers of the scan, the selection's header,
    // then 64 KiB windows, six to infer the geometry, six to convert.
    for (int failingRead : {6, 16}) {
        // The program run here is strace, which starts d88raw and ends with its exit status, so
        // the status checked below is still that of d88raw.
        result = runProgram(strace.c_str(), dir.path(),
                            withReadError(path, failingRead, {D88RAW_PATH, path, "OUT"}));
        EXPECT_EQ(result.status, 1) << result.command;
        EXPECT_NE(result.err.find("d88raw: " + path + ": " + errorText(EIO) + "\n"),
                  std::string::npos)
            << failingRead << result.err;
        EXPECT_EQ(contents("OUT"), kOld) << failingRead;
        EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"disk.d88", "OUT"}));
    }
}

// Two disks of different sizes, the second named and small.
Bytes twoDisks(Bytes* first, Bytes* second) {
    *first = regular2dDisk().bytes();
    *second = DiskBuilder().name("SECOND").track(0, regularTrack(0, 0, 1, 4)).bytes();
    // Both pointers are written through without a check, so neither may be null. The first disk is
    // 348,848 bytes and the second 688 + 4 * 272 = 1,776, which puts them on either side of the 8
    // KiB limit used in the write tests.
    return concat({*first, *second});
}

// Standard output closed fails only a program that writes to it; one that
// fails to write to it (a full device) says so and fails.
TEST_F(DiskToolsTest, StandardOutputFailsOnlyAProgramThatWritesToIt) {
    Bytes first;
    Bytes second;
    dir.write("pair.d88", twoDisks(&first, &second));
    // With descriptor 1 closed, the next file that the program opens may be given that number. The
    // contents of joined.d88 and flat.img are therefore checked at the end, not only the status.
    const auto closed = [] { ::close(1); };
    const auto full = [] {
        // /dev/full accepts being opened, but each write to it fails with ENOSPC, which stands in
        // for a full disk.
        const int descriptor = ::open("/dev/full", O_WRONLY);
        if (descriptor < 0 || dup2(descriptor, 1) < 0) {
            _exit(125);
        }
    };
    struct Case {
        const char* name;
        RunResult result;
        int status;
        std::string err;
    };
    // The programs run while this array is being filled, in the order written and all in one
    // directory; the loop below only compares what they returned.
    const Case cases[] = {
        {"join, closed", join({"joined.d88", "pair.d88"}, closed), 0, ""},
        {"raw, closed", raw({"-d", "1", "pair.d88", "flat.img"}, closed), 0,
         "d88raw: pair.d88: 1 cylinder, 1 head, 4 sectors of 256 bytes\n"},
        {"split, closed", split({"pair.d88"}, closed), 2,
         "d88split: write error: " + errorText(EBADF) + "\n"},
        {"split, full", split({"pair.d88"}, full), 2,
         "d88split: write error: " + errorText(ENOSPC) + "\n"},
        {"raw to a full standard output", raw({"-d", "1", "pair.d88", "-"}, full), 1,
         "d88raw: pair.d88: 1 cylinder, 1 head, 4 sectors of 256 bytes\nd88raw: -: " +
             errorText(ENOSPC) + "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.status, c.status) << c.name << c.result.command;
        EXPECT_EQ(c.result.err, c.err) << c.name;
    }
    EXPECT_TRUE(bytesEqual(concat({first, second}), contents("joined.d88")));
    EXPECT_TRUE(bytesEqual(flatImage(1, 1, 4, 256), contents("flat.img")));
}

// d88raw writes to standard output for "-", and never over its own input.
TEST_F(DiskToolsTest, RawWritesToStandardOutputAndNeverOverItsInput) {
    const Bytes disk = regular2dDisk().bytes();
    dir.write("disk.d88", disk);
    const RunResult piped = raw({"disk.d88", "-"});
    EXPECT_EQ(piped.status, 0) << piped.command;
    // The captured text may contain zero bytes. Building the vector from the string's iterators
    // keeps them, where a C string would end at the first one.
    EXPECT_TRUE(bytesEqual(flatImage(40, 2, 16, 256), Bytes(piped.out.begin(), piped.out.end())));
    ASSERT_EQ(symlink("disk.d88", dir.file("link.d88").c_str()), 0);
    // Three names for one file: the same text, another spelling and a symbolic link. Comparing the
    // arguments as text would catch the first and overwrite the image through the other two.
    for (const char* out : {"disk.d88", "./disk.d88", "link.d88"}) {
        const RunResult own = raw({"disk.d88", out});
        EXPECT_EQ(own.status, 1) << own.command;
        // The refusal is the whole of standard error. No geometry line comes before it, so the
        // output is rejected before anything is reported about the disk.
        EXPECT_EQ(own.err, std::string("d88raw: ") + out + ": is the input image; not written\n");
        EXPECT_TRUE(bytesEqual(disk, contents("disk.d88"))) << out;
    }
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"disk.d88", "link.d88"}));
}

TEST_F(DiskToolsTest, SplitAndJoinGiveBackTheImage) {
    Bytes first;
    Bytes second;
    const Bytes pair = twoDisks(&first, &second);
    dir.write("pair.d88", pair);
    // The directory has to exist before the run, as d88split treats one that does not as an error
    // and does not create it.
    ASSERT_EQ(mkdir(dir.file("disks").c_str(), 0755), 0);

    RunResult result = split({"-o", "disks", "pair.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    // Standard output lists the files in disk order, each as the stem and a two-digit number
    // counted from 00, with the output directory in front.
    EXPECT_EQ(result.out, "disks/pair-00.d88\ndisks/pair-01.d88\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(bytesEqual(first, contents("disks/pair-00.d88")));
    EXPECT_TRUE(bytesEqual(second, contents("disks/pair-01.d88")));
    EXPECT_EQ(entries(dir.file("disks")), (std::set<std::string>{"pair-00.d88", "pair-01.d88"}));

    result = join({"joined.d88", "disks/pair-00.d88", "disks/pair-01.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(bytesEqual(pair, contents("joined.d88")));

    // A multi-disk input keeps its disks' order among the others'.
    result = join({"again.d88", "disks/pair-01.d88", "pair.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    // The pair contributes both of its disks at its place in the arguments, which gives second,
    // first, second. Disks that are equal are kept and not merged.
    EXPECT_TRUE(bytesEqual(concat({second, first, second}), contents("again.d88")));

    // A 2HD disk of 77 cylinders of 8 sectors of 1,024 bytes, over 1 MiB:
    // copied in pieces, every piece from its own place.
    DiskBuilder twoHd;
    for (std::int32_t track = 0; track < 154; ++track) {
        twoHd.track(track, regularTrack(track / 2, track % 2, 1, 8, 3));
    }
    const Bytes large = twoHd.mediaType(0x20).bytes();
    // Guards the purpose of this part: 688 + 154 * 8 * 1,040 = 1,281,968 bytes, just over
    // 1,048,576. Smaller numbers in the builder would let the copy pass without needing a second
    // piece.
    ASSERT_GT(large.size(), std::size_t{1} << 20);
    // Another disk follows the large one, so an error in the length or position of a piece would
    // also show in where the second file starts.
    dir.write("large.d88", concat({large, first}));
    result = split({"large.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_TRUE(bytesEqual(large, contents("large-00.d88")));
    result = join({"large-joined.d88", "large-00.d88", "large-01.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_TRUE(bytesEqual(concat({large, first}), contents("large-joined.d88")));

    // The stem drops the last extension only; a name without one stays whole.
    dir.write("game.v2.d88", first);
    dir.write("noext", second);
    result = split({"game.v2.d88"});
    EXPECT_EQ(result.out, "game.v2-00.d88\n");
    result = split({"noext"});
    EXPECT_EQ(result.out, "noext-00.d88\n");
    EXPECT_TRUE(bytesEqual(second, contents("noext-00.d88")));
}

TEST_F(DiskToolsTest, SplitWritesWhatThereIsAndSaysWhatIsNot) {
    Bytes first;
    Bytes second;
    const Bytes pair = twoDisks(&first, &second);
    // Cutting 100 bytes leaves the second disk's header whole, with the size it claims. The
    // expected message is then "only 1676 of 1776 bytes".
    const Bytes cut(pair.begin(), pair.end() - 100);
    // The next disk starts at this one's position plus its size. A size of 0 leads back to the
    // same position, so the program has to stop there and not loop.
    const Bytes empty = DiskBuilder().sizeField(0).bytes();
    Bytes trailing = pair;
    // 50 bytes are too few for a 688-byte header, so they can't be read as a third disk.
    trailing.resize(pair.size() + 50, 0xAA);
    struct Case {
        const char* name;
        Bytes image;
        std::set<std::string> written;
        std::string err;
    };
    const Case cases[] = {
        {"a cut-off disk",
         cut,
         {"pair-00.d88", "pair-01.d88"},
         "d88split: pair-01.d88: only " + std::to_string(second.size() - 100) + " of " +
             std::to_string(second.size()) + " bytes in the image\n"},
        {"a disk of size 0",
         concat({first, empty}),
         {"pair-00.d88"},
         "d88split: pair-01.d88: disk 1 has size 0, so every later disk is this one again; not "
         "written\n"},
        {"bytes after the last disk",
         trailing,
         {"pair-00.d88", "pair-01.d88"},
         "d88split: ../pair.d88: 50 bytes after the last disk read are in no file written\n"},
        {"no disk", Bytes(100, 0), {}, "d88split: ../pair.d88: holds no disk\n"},
    };
    for (const Case& c : cases) {
        // Each case in a directory of its own, the image one level up.
        const std::string out = dir.file(c.name);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        dir.write("pair.d88", c.image);
        const RunResult result = runProgram(D88SPLIT_PATH, out, {"../pair.d88"});
        // Every case gives 2, the one that writes no file as well: the arguments were good, but
        // the files do not hold all of the input.
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(entries(out), c.written) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    // What is written of a cut-off disk is its bytes as far as the file goes.
    EXPECT_TRUE(bytesEqual(Bytes(second.begin(), second.end() - 100),
                           readFile(dir.file("a cut-off disk/pair-01.d88"))));
}

TEST_F(DiskToolsTest, SplitKeepsOldFilesWhenWritingOrReadingFails) {
    Bytes first;
    Bytes second;
    dir.write("pair.d88", twoDisks(&first, &second));
    // An output directory that is not one is one error, before any disk.
    struct DirectoryCase {
        std::vector<std::string> args;
        std::string err;
    };
    const DirectoryCase directoryCases[] = {
        {{"-o", "missing", "pair.d88"}, "d88split: missing: " + errorText(ENOENT) + "\n"},
        {{"-o", "pair.d88", "pair.d88"}, "d88split: pair.d88: " + errorText(ENOTDIR) + "\n"},
        {{"-o", "", "pair.d88"}, "d88split: the output directory is empty\n"},
    };
    RunResult result;
    for (const DirectoryCase& c : directoryCases) {
        result = split(c.args);
        EXPECT_EQ(result.status, 1) << result.command;
        // The first line is compared with its newline, so extra words at its end would fail the
        // test.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.err) << result.command;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"pair.d88"});
    }

    // A directory where a disk's file goes: that disk is not written.
    ASSERT_EQ(mkdir(dir.file("pair-00.d88").c_str(), 0755), 0);
    result = split({"pair.d88"});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.err, "d88split: pair-00.d88: " + errorText(EISDIR) + "\n");
    // Only files really written are listed, and the failure of disk 0 does not stop disk 1. That
    // partial result is why the status is 2 and not 1.
    EXPECT_EQ(result.out, "pair-01.d88\n");
    // rmdir succeeds only on an empty directory, so this also shows that nothing was put into it.
    // Removing pair-01.d88 next makes sure that the one checked below comes from the next run.
    ASSERT_EQ(rmdir(dir.file("pair-00.d88").c_str()), 0);
    ASSERT_EQ(unlink(dir.file("pair-01.d88").c_str()), 0);

    // The first disk, 348,848 bytes, passes the limit; the second does not.
    writeOld("pair-00.d88");
    result = split({"pair.d88"}, limitFileSize);
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.err, "d88split: pair-00.d88: " + errorText(EFBIG) + "\n");
    EXPECT_EQ(result.out, "pair-01.d88\n");
    EXPECT_EQ(contents("pair-00.d88"), kOld);
    EXPECT_TRUE(bytesEqual(second, contents("pair-01.d88")));

    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is needed to inject read errors";
    }
    const std::string path = std::filesystem::canonical(dir.file("pair.d88")).string();
    // The run before this one left a good pair-01.d88. Putting the old bytes back lets the test
    // tell whether this run touches it.
    writeOld("pair-01.d88");
    // The reads: three headers of the scan, the first 1,024 bytes (is it an
    // image?), the first selection's header, then the first disk in one read.
    result = runProgram(strace.c_str(), dir.path(), withReadError(path, 6, {D88SPLIT_PATH, path}));
    EXPECT_EQ(result.status, 2) << result.command;
    // A read error ends the whole run, unlike a write error, which costs only the disk concerned.
    // One message is expected, and the second disk is not tried, so both old files remain.
    EXPECT_EQ(result.err, "d88split: " + path + ": " + errorText(EIO) + "\n");
    EXPECT_EQ(contents("pair-00.d88"), kOld);
    EXPECT_EQ(contents("pair-01.d88"), kOld);
    EXPECT_EQ(entries(dir.path()),
              (std::set<std::string>{"pair.d88", "pair-00.d88", "pair-01.d88"}));
}

TEST_F(DiskToolsTest, JoinRefusesWhatItCannotJoin) {
    Bytes first;
    Bytes second;
    dir.write("pair.d88", twoDisks(&first, &second));
    dir.write("empty.d88", Bytes(100, 0));
    // One byte short of the size in its header. d88split would write such a disk as far as it
    // goes, but d88join refuses it, since the next disk in the joined file would be looked for at
    // the wrong place.
    dir.write("cut.d88", Bytes(first.begin(), first.end() - 1));
    dir.write("zero.d88", concat({DiskBuilder().sizeField(0).bytes(), second}));
    const Bytes headerOnly = DiskBuilder().bytes();
    // Disks that are a header and nothing else, 688 bytes each, keep these files small. 40 + 25
    // passes the limit of 64 only when the disks of both inputs are added up, while sixtyfive.d88
    // passes it alone.
    dir.write("forty.d88", concat(std::vector<Bytes>(40, headerOnly)));
    dir.write("twentyfive.d88", concat(std::vector<Bytes>(25, headerOnly)));
    dir.write("sixtyfive.d88", concat(std::vector<Bytes>(65, headerOnly)));
    ASSERT_EQ(mkdir(dir.file("directory").c_str(), 0755), 0);
    ASSERT_EQ(symlink("pair.d88", dir.file("link.d88").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Several cases have two faults, and the expected message fixes which one is reported: the
    // first input in argument order that can't be joined. link.d88 points to pair.d88, so the
    // output must be recognised among the inputs under another name too.
    const Case cases[] = {
        {{"OUT", "pair.d88", "empty.d88"}, "d88join: empty.d88: holds no disk\n"},
        {{"OUT", "cut.d88"},
         "d88join: cut.d88: disk 0 reaches past the end of the file (" +
             std::to_string(first.size()) + " bytes from 0, the file holds " +
             std::to_string(first.size() - 1) + ")\n"},
        {{"OUT", "zero.d88"},
         "d88join: zero.d88: disk 0 has size 0, so every later disk is this one again\n"},
        {{"OUT", "forty.d88", "twentyfive.d88"},
         "d88join: twentyfive.d88: more than 64 disks in all, which no reader would find\n"},
        // The reader finds 64 of them; the 65th is a whole disk all the same.
        {{"OUT", "sixtyfive.d88"},
         "d88join: sixtyfive.d88: more than 64 disks in all, which no reader would find\n"},
        {{"OUT", "missing.d88"}, "d88join: missing.d88: " + errorText(ENOENT) + "\n"},
        {{"pair.d88", "cut.d88", "pair.d88"}, "d88join: cut.d88: disk 0 reaches past the end"},
        {{"link.d88", "empty.d88"}, "d88join: empty.d88: holds no disk\n"},
        {{"link.d88", "pair.d88"}, "d88join: pair.d88: is the output file too\n"},
        {{"pair.d88", "forty.d88", "link.d88"}, "d88join: link.d88: is the output file too\n"},
        {{"OUT"}, "d88join: an output file and at least one image are needed\n"},
        {{"directory", "pair.d88"}, "d88join: directory: " + errorText(EISDIR) + "\n"},
    };
    const std::set<std::string> before = entries(dir.path());
    for (const Case& c : cases) {
        const RunResult result = join(c.args);
        EXPECT_EQ(result.status, 1) << result.command;
        // Compared only as far as the expected text goes, because one case gives just the start of
        // its message.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.command;
        EXPECT_EQ(entries(dir.path()), before) << result.command;
        // pair.d88 is the output in some cases, directly or through the link, so its bytes are
        // checked after every run and not only its presence.
        EXPECT_TRUE(bytesEqual(concat({first, second}), contents("pair.d88"))) << result.command;
    }
    // Sixty-four disks in all are joined.
    dir.write("twentyfour.d88", concat(std::vector<Bytes>(24, headerOnly)));
    const RunResult result = join({"OUT", "forty.d88", "twentyfour.d88"});
    EXPECT_EQ(result.status, 0) << result.command;
    // 64 * 688 = 44,032 bytes: the limit itself is still allowed, and one disk more is refused.
    EXPECT_EQ(contents("OUT").size(), 64 * headerOnly.size());
}

TEST_F(DiskToolsTest, JoinKeepsOutWhenWritingOrReadingFailsAndSaysWhatIsLeftOut) {
    Bytes first;
    Bytes second;
    const Bytes pair = twoDisks(&first, &second);
    Bytes trailing = first;
    trailing.resize(first.size() + 30, 0xAA);
    dir.write("first.d88", trailing);
    dir.write("second.d88", second);

    RunResult result = join({"OUT", "first.d88", "second.d88"});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.err, "d88join: first.d88: 30 bytes after its last disk are not in OUT\n");
    // The 30 extra bytes must be left out and not copied. Kept between the disks, they would move
    // the second one away from the place that the first one's size leads to.
    EXPECT_TRUE(bytesEqual(pair, contents("OUT")));

    writeOld("OUT");
    result = join({"OUT", "first.d88", "second.d88"}, limitFileSize);
    EXPECT_EQ(result.status, 1) << result.command;
    // The note about the 30 bytes left out must not appear here. It speaks of what OUT holds, and
    // this run did not replace OUT.
    EXPECT_EQ(result.err, "d88join: OUT: " + errorText(EFBIG) + "\n");
    EXPECT_EQ(contents("OUT"), kOld);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"first.d88", "second.d88", "OUT"}));

    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is needed to inject read errors";
    }
    // Only reads of second.d88 are counted, so the number of reads that first.d88 needs does not
    // matter here.
    const std::string path = std::filesystem::canonical(dir.file("second.d88")).string();
    // The reads of second.d88: the scan's two headers and the selection's in
    // the first pass, the scan's in the second, then the disk.
    result = runProgram(strace.c_str(), dir.path(),
                        withReadError(path, 6, {D88JOIN_PATH, "OUT", "first.d88", path}));
    // The checks of both inputs have passed by the time this read fails, during the copying. OUT
    // still has its old bytes, so it may be replaced only once everything has been copied.
    EXPECT_EQ(result.status, 1) << result.command;
    EXPECT_EQ(result.err, "d88join: " + path + ": " + errorText(EIO) + "\n");
    EXPECT_EQ(contents("OUT"), kOld);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"first.d88", "second.d88", "OUT"}));
}

}  // namespace
