// Runs the real d88conv: against libdsk's dsktrans both ways and MAME's
// floptool on HFE, on what a container can't carry, on broken inputs and on
// wrong command lines.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Starts d88conv and its companion programs in a temporary directory and judges them by exit
// status, error text and the files they leave. A test writes its input through the fixture's dir,
// calls conv() or run(), and reads the output back from the same place. The tests share one
// reading of the status: 0 is a full conversion, 2 an output written with its losses counted on
// the error stream, and 1 a refusal. Comparisons with dsktrans and floptool are skipped when those
// tools aren't installed, while the rest need just the project's own programs.
Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// GoogleTest builds a new fixture for each test, so files pass between the cases of one test but
// not between tests.
class D88convTest : public ::testing::Test {
protected:
    // Runs inside dir, so tests pass bare file names, and the messages they expect hold those bare
    // names too.
    RunResult conv(const std::vector<std::string>& args) {
        return runProgram(D88CONV_PATH, dir.path(), args);
    }
    // Takes either a path built into the tests, such as D88MAKE_PATH, or one that onPath found.
    RunResult run(const std::string& program, const std::vector<std::string>& args) {
        return runProgram(program.c_str(), dir.path(), args);
    }
    // Any failure of stat counts as absent, and an empty file counts as present.
    bool exists(const std::string& name) {
        struct stat status;
        return ::stat(dir.file(name).c_str(), &status) == 0;
    }
    TempDir dir;
};

// A D88 disk of random data made by d88make, converted by d88conv and read
// by dsktrans, gives d88raw's flat image; and a container dsktrans made
// from a flat image gives that image back through d88conv and d88raw.
TEST_F(D88convTest, DsktransReadsWhatItWritesAndWritesWhatItReads) {
    const std::string dsktrans = onPath("dsktrans");
    if (dsktrans.empty()) {
        GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
    }
    struct Case {
        const char* extension;
        const char* libdskType;
        const char* libdskFormat;
        std::size_t flatSize;
    };
    // The sizes are 80 cylinders of 2 heads with 9 or 18 sectors of 512 bytes: 80 * 2 * 9 * 512 =
    // 737,280, and twice that.
    const Case cases[] = {
        {".imd", "imd", "ibm720", 737280},
        {".dsk", "edsk", "ibm720", 737280},
        {".imd", "imd", "ibm1440", 1474560},
        {".dsk", "edsk", "ibm1440", 1474560},
    };
    unsigned seed = 32;
    for (const Case& c : cases) {
        // The seed goes up with each case, so a file left by an earlier case has other bytes and
        // can't pass for this one's output.
        dir.write("flat.img", randomBytes(c.flatSize, ++seed));
        const std::string out = std::string("out") + c.extension;
        // No geometry is given, so the size of flat.img is what d88make has to choose the layout
        // by.
        ASSERT_EQ(0, run(D88MAKE_PATH, {"disk.d88", "flat.img"}).status);
        const RunResult converted = conv({"disk.d88", out});
        EXPECT_EQ(0, converted.status) << converted.command << "\n" << converted.err;
        // A loss would be told on the error stream, so an empty one means that everything was
        // carried.
        EXPECT_EQ("", converted.err);
        const RunResult read = run(dsktrans, {"-itype", c.libdskType, "-otype", "raw", "-format",
                                              c.libdskFormat, out, "back.img"});
        ASSERT_EQ(0, read.status) << read.command << "\n" << read.err;
        EXPECT_TRUE(bytesEqual(readFile(dir.file("flat.img")), readFile(dir.file("back.img"))))
            << c.libdskType << " " << c.libdskFormat;

        // The way back starts from dsktrans's own container, not from the one d88conv wrote, so
        // d88conv's reader is tried on another program's output.
        const std::string made = std::string("made") + c.extension;
        const RunResult make = run(dsktrans, {"-itype", "raw", "-otype", c.libdskType, "-format",
                                              c.libdskFormat, "flat.img", made});
        ASSERT_EQ(0, make.status) << make.command << "\n" << make.err;
        const RunResult back = conv({made, "made.d88"});
        EXPECT_EQ(0, back.status) << back.command << "\n" << back.err;
        ASSERT_EQ(0, run(D88RAW_PATH, {"made.d88", "made.img"}).status);
        EXPECT_TRUE(bytesEqual(readFile(dir.file("flat.img")), readFile(dir.file("made.img"))))
            << c.libdskType << " " << c.libdskFormat;
    }
}

// FAT12 disks that mformat made and mcopy filled, wrapped by d88make and
// converted to HFE: MAME's floptool lists their files and reads their bytes.
TEST_F(D88convTest, FloptoolReadsTheFilesOfAnHfe) {
    const std::string floptool = onPath("floptool");
    const std::string mformat = onPath("mformat");
    const std::string mcopy = onPath("mcopy");
    if (floptool.empty() || mformat.empty() || mcopy.empty()) {
        GTEST_SKIP() << "floptool (mame-tools) and mtools are needed";
    }
    // 30,000 bytes take 59 sectors of 512, more than six tracks at 9 sectors a track, so reading
    // the file back depends on the order of tracks and sides as well as on single sectors.
    const Bytes big = randomBytes(30000, 7);
    dir.write("BIG.BIN", big);
    dir.write("HELLO.TXT", text("hello\n"));
    for (const char* size : {"720", "1440"}) {
        // Clears the 720 KB image before the 1440 KB pass, so that -C makes a new one.
        std::remove(dir.file("fat.img").c_str());
        ASSERT_EQ(0, run(mformat, {"-C", "-i", "fat.img", "-f", size, "::"}).status);
        ASSERT_EQ(0, run(mcopy, {"-i", "fat.img", "BIG.BIN", "HELLO.TXT", "::"}).status);
        ASSERT_EQ(0, run(D88MAKE_PATH, {"fat.d88", "fat.img"}).status);
        const RunResult converted = conv({"fat.d88", "fat.hfe"});
        EXPECT_EQ(0, converted.status) << converted.command << "\n" << converted.err;
        const RunResult listed = run(floptool, {"flopdir", "hfe", "pc_fat", "fat.hfe"});
        // Looks for the names alone, since the layout of the listing is floptool's own.
        EXPECT_NE(std::string::npos, listed.out.find("BIG.BIN")) << size << "\n" << listed.out;
        EXPECT_NE(std::string::npos, listed.out.find("HELLO.TXT")) << size << "\n" << listed.out;
        ASSERT_EQ(
            0,
            run(floptool, {"flopread", "hfe", "pc_fat", "fat.hfe", "BIG.BIN", "big.out"}).status);
        EXPECT_TRUE(bytesEqual(big, readFile(dir.file("big.out")))) << size;
        // Then the HFE goes back to D88 and must match the first D88 byte for byte, its header and
        // record headers included.
        ASSERT_EQ(0, conv({"fat.hfe", "back.d88"}).status);
        EXPECT_TRUE(bytesEqual(readFile(dir.file("fat.d88")), readFile(dir.file("back.d88"))))
            << size;
    }
}

TEST_F(D88convTest, WhatTheOutputCantCarryIsCounted) {
    // Size code 1 means 256 bytes, so this record has 44 more than its ID tells.
    SectorRecord longer = sectorRecord(0, 0, 2, 1, Bytes(300, 0x11));
    SectorRecord idError = sectorRecord(0, 0, 3, 1, Bytes(256, 0x22));
    // 0xA0 is the D88 status for a CRC error in the ID; the data itself is whole.
    idError.status = 0xA0;
    // Status 0xF0 tells that no data field was found, while the mark 0x10 says deleted, a pair
    // that an extended DSK can hold and an IMD can't.
    SectorRecord deletedNoData = sectorRecord(0, 0, 5, 1, {});
    deletedNoData.status = 0xF0;
    deletedNoData.deletedMark = 0x10;
    SectorRecord fm = sectorRecord(0, 0, 4, 1, Bytes(256, 0x33));
    // 0x40 marks single density, so beside a record of density 0 the track is mixed.
    fm.density = 0x40;
    std::vector<SectorRecord> crowded;
    // A Track-Info block has 256 bytes: 24 of header and 8 for each record, room for 29. Of these
    // 31 records 2 are left over, the number in the message below.
    for (std::uint8_t r = 1; r <= 31; ++r) {
        crowded.push_back(sectorRecord(0, 0, r, 0, Bytes(128, r)));
    }
    struct Case {
        const char* name;
        std::vector<SectorRecord> records;
        const char* out;
        int status;
        std::string err;
    };
    // The longer record and the deleted one without data each go to both formats: lost and counted
    // in the IMD, kept without a word in the DSK. That ties the count to the target and not to the
    // record.
    const Case cases[] = {
        {"whole", regularTrack(0, 0, 1, 16), "out.imd", 0, ""},
        {"longer",
         {sectorRecord(0, 0, 1, 1, Bytes(256, 0)), longer},
         "out.imd",
         2,
         "d88conv: out.imd: 1 record: data longer than the size; not in an IMD image\n"},
        {"longer kept", {longer}, "out.dsk", 0, ""},
        {"deleted, no data",
         {deletedNoData},
         "out.imd",
         2,
         "d88conv: out.imd: 1 record: deleted data on an ID with no data; not in an IMD image\n"},
        {"deleted, no data kept", {deletedNoData}, "out.dsk", 0, ""},
        {"ID error",
         {idError},
         "out.imd",
         2,
         "d88conv: out.imd: 1 record: a CRC error in the ID; not in an IMD image\n"},
        {"density",
         {sectorRecord(0, 0, 1, 1, Bytes(256, 0)), fm},
         "out.dsk",
         2,
         "d88conv: out.dsk: 1 record: recorded in another density than its track; not in an "
         "extended DSK image\n"},
        {"crowded", crowded, "out.dsk", 2,
         "d88conv: out.dsk: 2 records: more records in a track than it holds; not in an "
         "extended DSK image\n"},
    };
    for (const Case& c : cases) {
        dir.write("in.d88", DiskBuilder().track(0, c.records).bytes());
        const RunResult result = conv({"in.d88", c.out});
        EXPECT_EQ(c.status, result.status) << c.name << ": " << result.command;
        EXPECT_EQ(c.err, result.err) << c.name;
        // Status 2 still leaves an output file, unlike the refusals with status 1.
        EXPECT_TRUE(exists(c.out)) << c.name;
    }
}

// A record's status goes across where the target has a place for it and
// is counted where it has none; read back to D88 it says what the target
// held. A damaged record never comes back as sound.
TEST_F(D88convTest, EveryStatusIsCarriedOrCounted) {
    // Outside the range of a byte, so it can't be taken for a status; this is why backStatus is an
    // int.
    constexpr int kAbsent = -1;
    struct Case {
        std::uint8_t status;
        bool withData;  // 256 bytes of data after the record's header
        const char* out;
        int exitStatus;
        const char* lost;  // what the count says, after "1 record: "
        int backStatus;    // the status read back, kAbsent when left out
    };
    // Without data, 0xE0 turns into 0xF0 in an IMD and vanishes from an HFE, and neither counts as
    // a loss. With data, 0x30 is counted by the three other formats and comes back as 0xB0, the
    // data CRC error, so an unknown status still reads as damage. The D88 rows are the control:
    // there each status returns unchanged.
    const Case cases[] = {
        {0xE0, false, "out.d88", 0, "", 0xE0},
        {0xE0, false, "out.imd", 0, "", 0xF0},
        {0xE0, false, "out.dsk", 0, "", 0xE0},
        {0xE0, false, "out.hfe", 0, "", kAbsent},
        {0xF0, false, "out.d88", 0, "", 0xF0},
        {0xF0, false, "out.imd", 0, "", 0xF0},
        {0xF0, false, "out.dsk", 0, "", 0xF0},
        {0xF0, false, "out.hfe", 0, "", 0xF0},
        {0x30, true, "out.d88", 0, "", 0x30},
        {0x30, true, "out.imd", 2, "a status of no known meaning; not in an IMD image", 0xB0},
        {0x30, true, "out.dsk", 2, "a status of no known meaning; not in an extended DSK image",
         0xB0},
        {0x30, true, "out.hfe", 2, "a status of no known meaning; not in an HFE image", 0xB0},
        {0xF0, true, "out.d88", 0, "", 0xF0},
        {0xF0, true, "out.dsk", 0, "", 0xF0},
        {0xF0, true, "out.imd", 2, "data on an ID with no data field; not in an IMD image", 0xF0},
        {0xF0, true, "out.hfe", 2, "data on an ID with no data field; not in an HFE image", 0xF0},
        {0xE0, true, "out.hfe", 2, "data on an ID with no data field; not in an HFE image",
         kAbsent},
    };
    // The D88 header is 32 bytes and 164 track offsets of 4, 0x2B0 in all. The first record adds
    // 16 bytes of header and 256 of data, and the status is byte 8 of a record header: 688 + 16 +
    // 256 + 8 = 968.
    constexpr std::size_t kSecondStatus = 0x2B0 + 16 + 256 + 8;
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.status) + (c.withData ? " with data " : " ") + c.out;
        SectorRecord damaged = sectorRecord(0, 0, 2, 1, c.withData ? Bytes(256, 0x5A) : Bytes{});
        damaged.status = c.status;
        // The damaged record comes second, behind a sound one of known length, so that its status
        // lies at a fixed offset on the way back.
        dir.write(
            "in.d88",
            DiskBuilder().track(0, {sectorRecord(0, 0, 1, 1, Bytes(256, 1)), damaged}).bytes());
        const RunResult result = conv({"in.d88", c.out});
        EXPECT_EQ(c.exitStatus, result.status) << name << ": " << result.err;
        EXPECT_EQ(c.exitStatus == 0
                      ? ""
                      : std::string("d88conv: ") + c.out + ": 1 record: " + c.lost + "\n",
                  result.err)
            << name;
        // The second conversion must give 0: what the target format holds goes into a D88 with no
        // further loss.
        ASSERT_EQ(0, conv({c.out, "back.d88"}).status) << name;
        const Bytes back = readFile(dir.file("back.d88"));
        if (c.backStatus == kAbsent) {
            // With the second record left out the file ends where its header would have begun, at
            // 968 - 8 = 960 bytes.
            EXPECT_EQ(kSecondStatus - 8, back.size()) << name;
        } else {
            // Guards the index below; a file that is too short stops the test here.
            ASSERT_GT(back.size(), kSecondStatus) << name;
            EXPECT_EQ(c.backStatus, back[kSecondStatus]) << name;
        }
    }
}

// The D88 header bytes the other formats, and the writer of D88 disks,
// have no place for are counted rather than dropped unsaid.
TEST_F(D88convTest, HeaderBytesWithNoPlaceAreCounted) {
    SectorRecord reserved = sectorRecord(0, 0, 1, 1, Bytes(256, 0));
    reserved.reserved[2] = 0x01;
    SectorRecord density = sectorRecord(0, 0, 1, 1, Bytes(256, 0));
    // The marks used elsewhere in these tests are 0x00 and 0x40 for density and 0x00 and 0x10 for
    // deleted, so 0x01 here and 0x80 below match none of them.
    density.density = 0x01;
    SectorRecord deletedMark = sectorRecord(0, 0, 1, 1, Bytes(256, 0));
    deletedMark.deletedMark = 0x80;
    struct Case {
        const char* name;
        Bytes image;
        std::string lost;
    };
    // Each image differs from a plain one in a single header byte, so the message must name that
    // byte's group and count one disk or one record.
    const Case cases[] = {
        {"disk reserved",
         DiskBuilder().headerByte(0x12, 0x07).track(0, regularTrack(0, 0, 1, 4)).bytes(),
         "1 disk: reserved header bytes that are not zero"},
        {"record reserved", DiskBuilder().track(0, {reserved}).bytes(),
         "1 record: reserved header bytes that are not zero"},
        {"media", DiskBuilder().mediaType(0x77).track(0, regularTrack(0, 0, 1, 4)).bytes(),
         "1 disk: a media type of no known meaning"},
        {"write protect",
         DiskBuilder().headerByte(0x1A, 0x01).track(0, regularTrack(0, 0, 1, 4)).bytes(),
         "1 disk: a write-protect flag of no known meaning"},
        {"density", DiskBuilder().track(0, {density}).bytes(),
         "1 record: a density or deleted mark of no known meaning"},
        {"deleted mark", DiskBuilder().track(0, {deletedMark}).bytes(),
         "1 record: a density or deleted mark of no known meaning"},
    };
    for (const Case& c : cases) {
        dir.write("in.d88", c.image);
        // D88 is a target here as well, because a D88 to D88 conversion isn't a copy of the file
        // and drops the same bytes.
        for (const char* out : {"out.d88", "out.imd"}) {
            const RunResult result = conv({"in.d88", out});
            EXPECT_EQ(2, result.status) << c.name << " " << out;
            // The message's article goes with the format's name, so it is chosen together with it.
            const std::string shown = std::string(out) == "out.d88" ? "a D88" : "an IMD";
            EXPECT_EQ(
                std::string("d88conv: ") + out + ": " + c.lost + "; not in " + shown + " image\n",
                result.err)
                << c.name;
        }
    }
}

// An IMD's header line carries SOURCE_DATE_EPOCH's time when it is set,
// and a value that is no count of seconds is refused.
TEST_F(D88convTest, ImdTimeFollowsSourceDateEpoch) {
    struct Case {
        const char* epoch;
        int status;
        std::string header;  // the first line written, or the message
    };
    // 1798160523 is 20,812 days of 86,400 seconds and 3,723 seconds more: 25 December 2026,
    // 01:02:03 UTC, written with the day first. A variable that is set but empty is refused like
    // any other bad value, and the row of twenty nines is too large for 64 bits.
    const Case cases[] = {
        {"0", 0, "IMD 1.18: 01/01/1970 00:00:00\r\n"},
        {"1798160523", 0, "IMD 1.18: 25/12/2026 01:02:03\r\n"},
        {"12x", 1, "d88conv: SOURCE_DATE_EPOCH: not a count of seconds since 1970: '12x'\n"},
        {"", 1, "d88conv: SOURCE_DATE_EPOCH: not a count of seconds since 1970: ''\n"},
        {"-1", 1, "d88conv: SOURCE_DATE_EPOCH: not a count of seconds since 1970: '-1'\n"},
        {"99999999999999999999", 1,
         "d88conv: SOURCE_DATE_EPOCH: not a count of seconds since 1970: "
         "'99999999999999999999'\n"},
    };
    dir.write("in.d88", DiskBuilder().track(0, regularTrack(0, 0, 1, 4)).bytes());
    for (const Case& c : cases) {
        // Removes the output of the case before, or the check that a refused run writes nothing
        // would find the old file.
        std::remove(dir.file("out.imd").c_str());
        // The last argument of setenv is 1 so that a SOURCE_DATE_EPOCH already in the environment
        // gives way to the case's value.
        const RunResult result = runProgram(D88CONV_PATH, dir.path(), {"in.d88", "out.imd"},
                                            [&c] { ::setenv("SOURCE_DATE_EPOCH", c.epoch, 1); });
        EXPECT_EQ(c.status, result.status) << c.epoch;
        if (c.status != 0) {
            EXPECT_EQ(c.header, result.err) << c.epoch;
            EXPECT_FALSE(exists("out.imd")) << c.epoch;
            continue;
        }
        const Bytes written = readFile(dir.file("out.imd"));
        // The length is held to what was written, so a short file fails the comparison instead of
        // being read past its end.
        EXPECT_EQ(c.header, std::string(written.begin(),
                                        written.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              written.size(), c.header.size()))))
            << c.epoch;
    }
}

TEST_F(D88convTest, BrokenInputIsRefusedAndNothingWritten) {
    // This header is 32 bytes with the 0x1A that ends the comment, which is why the cut track
    // header below is reported at 32.
    const Bytes imdHeader = text("IMD 1.18: 25/12/2026 00:00:00\r\n\x1A");
    Bytes extended(256, 0);
    const std::string signature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
    std::copy(signature.begin(), signature.end(), extended.begin());
    // One track and one side, with 0x13 as the high byte of the track block's size: 0x1300 bytes.
    // Alone, the 256-byte header promises a block that isn't there; with 0x1300 zeros after it the
    // block fits but has no Track-Info signature.
    extended[0x30] = 1;
    extended[0x31] = 1;
    extended[0x34] = 0x13;
    Bytes hfe(512, 0xFF);
    const std::string hfeSignature = "HXCPICFE";
    std::copy(hfeSignature.begin(), hfeSignature.end(), hfe.begin());
    hfe[0x08] = 0;
    hfe[0x09] = 80;
    hfe[0x0A] = 2;
    // The track table's place is counted in blocks of 512 bytes, so block 1 starts at byte 512,
    // just where this header ends.
    hfe[0x12] = 1;
    hfe[0x13] = 0;
    Bytes hfeTable = Bytes(512, 0xFF);
    // Track 0 starts at block 2, byte 1024, and is 0xC350 = 50,000 bytes long, far more than the
    // 2,048-byte file built from it holds.
    hfeTable[0] = 2;
    hfeTable[1] = 0;
    hfeTable[2] = 0x50;
    hfeTable[3] = 0xC3;
    // Two cylinders of 2,048 bytes both at block 2.
    Bytes sharedTable = Bytes(512, 0xFF);
    // A table entry is 4 bytes, the block and then the length, both low byte first. The file made
    // from this table has 1024 + 2048 = 3,072 bytes, so each of the two tracks fits by itself and
    // the overlap is what must be refused.
    for (const std::size_t entry : {std::size_t{0}, std::size_t{4}}) {
        sharedTable[entry] = 2;
        sharedTable[entry + 1] = 0;
        sharedTable[entry + 2] = 0x00;
        sharedTable[entry + 3] = 0x08;
    }
    struct Case {
        const char* name;
        const char* in;
        Bytes bytes;
        std::string reason;
    };
    // An IMD track starts with mode, cylinder, head, sector count and size code, then the sector
    // numbers, then a type before each record's data. In "truncated record" the header is 5, 0, 0,
    // 1, 2, the sector number 1 and the type 1, so 512 bytes are due and 10 follow. The "track
    // twice" headers have no sectors, which leaves the repeated cylinder and head as the sole
    // reason.
    const Case cases[] = {
        {"no IMD", "in.imd", text("IMX whatever"), "not an IMD image"},
        {"comment without end", "in.imd", text("IMD 1.18: 25/12/2026\r\n"),
         "truncated: its comment has no end"},
        {"truncated record", "in.imd", concat({imdHeader, {5, 0, 0, 1, 2, 1, 1}, Bytes(10, 0)}),
         "track 0.0: truncated in the record of sector 1"},
        {"truncated header", "in.imd", concat({imdHeader, {5, 0, 0}}),
         "truncated in a track header at 32"},
        {"mode", "in.imd", concat({imdHeader, {9, 0, 0, 0, 2}}),
         "track 0.0: mode 9 is none of 0 to 5"},
        {"record type", "in.imd", concat({imdHeader, {5, 0, 0, 1, 0, 1, 9}}),
         "track 0.0: record type 9 is none of 0 to 8"},
        {"track twice", "in.imd", concat({imdHeader, {5, 0, 0, 0, 0}, {5, 0, 0, 0, 0}}),
         "track 0.0 is there twice"},
        {"no DSK", "in.dsk", Bytes(300, 'x'), "not a DSK image"},
        {"block outside", "in.dsk", extended,
         "truncated: track block 0 runs past the end of the file"},
        {"no Track-Info", "in.dsk", concat({extended, Bytes(0x1300, 0)}),
         "track 0.0: no Track-Info block where it should start"},
        {"no HFE", "in.hfe", Bytes(600, 0), "not an HFE image"},
        {"HFE table outside", "in.hfe", hfe, "its track table lies outside the file"},
        {"HFE track outside", "in.hfe", concat({hfe, hfeTable, Bytes(1024, 0)}),
         "track 0 lies outside the file"},
        {"HFE tracks overlapping", "in.hfe", concat({hfe, sharedTable, Bytes(2048, 0)}),
         "its tracks overlap in the file"},
    };
    for (const Case& c : cases) {
        dir.write(c.in, c.bytes);
        const RunResult result = conv({c.in, "out.d88"});
        EXPECT_EQ(1, result.status) << c.name << ": " << result.command;
        EXPECT_EQ(std::string("d88conv: ") + c.in + ": " + c.reason + "\n", result.err) << c.name;
        // No case here may write out.d88, so the name needs no clearing between them.
        EXPECT_FALSE(exists("out.d88")) << c.name;
    }
}

TEST_F(D88convTest, AWrongCommandLineGivesTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // None of these files exist, so each reason must be found from the arguments before an input
    // is opened. Options appear both as --to=xyz and with the value as a separate argument.
    const Case cases[] = {
        {{"--bogus", "a.d88", "b.imd"}, "unknown option '--bogus'"},
        {{"a.d88"}, "an input and an output file are needed"},
        {{"a.d88", "b.bin"}, "the format of 'b.bin' is not known by its name; give --to"},
        {{"--to=xyz", "a.d88", "b.bin"}, "not a format: 'xyz' (d88, imd, dsk, hfe or td0)"},
        {{"-d", "x", "a.d88", "b.imd"}, "not a disk number: 'x'"},
        {{"--rpm", "0", "a.d88", "b.hfe"}, "not a rotation: '0'"},
        {{"a.d88", "b.td0"}, "Teledisk images are read, not written"},
        {{"--bitrate"}, "option '--bitrate' needs a data rate"},
    };
    for (const Case& c : cases) {
        const RunResult result = conv(c.args);
        EXPECT_EQ(1, result.status) << result.command;
        EXPECT_EQ("", result.out) << result.command;
        // The hint about --help belongs to wrong command lines; a broken input or an impossible
        // setting gives its reason alone.
        EXPECT_EQ("d88conv: " + c.reason + "\nTry 'd88conv --help' for more information.\n",
                  result.err)
            << result.command;
    }
}

// --from and --to name formats whatever the names say; -d picks the disk
// of a multi-disk image.
TEST_F(D88convTest, FormatsByOptionAndDisksByNumber) {
    // A multi-disk D88 is whole images one after the other. The two differ in name, side and
    // sector count, so picking the wrong one shows in the comparison.
    const Bytes first = DiskBuilder().name("FIRST").track(0, regularTrack(0, 0, 1, 4)).bytes();
    const Bytes second = DiskBuilder().name("SECOND").track(1, regularTrack(0, 1, 1, 8)).bytes();
    dir.write("two.d88", concat({first, second}));
    // Disks are counted from 0, so 1 is SECOND. The name disk.bin tells no format, so this run and
    // the next depend on their options.
    ASSERT_EQ(0, conv({"-d", "1", "--to", "imd", "two.d88", "disk.bin"}).status);
    ASSERT_EQ(0, conv({"--from=imd", "disk.bin", "back.d88"}).status);
    // The whole image comes back, disk name included, so the IMD in between carried that too.
    EXPECT_TRUE(bytesEqual(second, readFile(dir.file("back.d88"))));
    // An HFE's rate and the bytes of its tracks follow --rpm and --bitrate:
    // 2 x 300,000 cells a second at 360 rpm, 12,500 bytes a side.
    struct Timing {
        std::vector<std::string> options;
        int rate;
        int bothSides;
    };
    // With no options, 2 x 250,000 cells a second at 300 rpm, five turns a second, are 100,000
    // cells or 12,500 bytes a side. At 500 the same turn has twice the cells, 25,000 bytes.
    const Timing timings[] = {
        {{}, 250, 2 * 12500},
        {{"--bitrate=300", "--rpm=360"}, 300, 2 * 12500},
        {{"--bitrate", "500"}, 500, 2 * 25000},
    };
    for (const Timing& timing : timings) {
        // The options go first and no -d is given, so these runs convert disk 0.
        std::vector<std::string> args = timing.options;
        args.insert(args.end(), {"two.d88", "timed.hfe"});
        ASSERT_EQ(0, conv(args).status);
        const Bytes hfe = readFile(dir.file("timed.hfe"));
        // The highest index read below is 0x203, the high byte of the first track's length in the
        // table at 0x200.
        ASSERT_GT(hfe.size(), 0x204u);
        EXPECT_EQ(timing.rate, hfe[0x0C] | hfe[0x0D] << 8);
        EXPECT_EQ(timing.bothSides, hfe[0x202] | hfe[0x203] << 8);
    }
    // At 1 rpm a turn lasts 60 seconds: 30,000,000 cells, 3,750,000 bytes a side, where the
    // table's 16-bit length ends at 65,535.
    const RunResult slow = conv({"--rpm", "1", "two.d88", "x.hfe"});
    EXPECT_EQ(1, slow.status);
    EXPECT_EQ("d88conv: x.hfe: that rotation and data rate give a track longer than HFE holds\n",
              slow.err);
    // With disks counted from 0, number 2 is the first one past the two in the image.
    const RunResult missing = conv({"-d", "2", "two.d88", "x.imd"});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("d88conv: two.d88: no disk 2, the image holds 2\n", missing.err);
}

}  // namespace
