// Runs the real d88fs put, rm, mkdir, mv and mkfs on Hu-BASIC images built
// in code, and the write transaction itself with planted faults: what is
// put reads back as it went in, and every refusal leaves the image
// byte-identical.
#include <d88/d88_image.h>
#include <d88/fs/hu_basic_write.h>
#include <sys/time.h>

#include <cstring>
#include <ctime>

#include "fs_fixtures.h"
#include "support/disk_change.h"
#include "test_support.h"

namespace {

using d88::fs::DiskCopy;

// Every test gets a fixture object and so a directory of its own: images and host files from one
// test can't reach another. Tests build disks mostly with the program's own mkfs, change them
// through run() and judge the outcome by exit status, output and the image's bytes.
class D88fsWriteTest : public ::testing::Test {
protected:
    // Runs the program under test with the fixture's directory as its working place: a bare name
    // such as "disk-2D.d88" in the arguments and dir.file() of that name mean the same file.
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }

    // A blank 2D disk as mkfs writes it.
    std::string blankImage(const std::string& name) {
        // EXPECT and not ASSERT, since ASSERT_EQ returns without a value and can't stand in a
        // function that returns a string. If mkfs fails, the failure is recorded and the caller
        // goes on with a path that may name no file.
        const RunResult made = run({"mkfs", "--fs", "hu-basic", "--media", "2D", name});
        EXPECT_EQ(made.status, 0) << made.command << "\n" << made.err;
        return dir.file(name);
    }

    TempDir dir;
};

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST_F(D88fsWriteTest, WhatIsPutReadsBackWithGetTextAndLsAsItWentIn) {
    for (const char* media : {"2D", "2DD", "2HD"}) {
        SCOPED_TRACE(media);
        // The media name is part of the image's name and of the output directory's, so the three
        // rounds share one directory without meeting each other's files.
        const std::string image = std::string("disk-") + media + ".d88";
        ASSERT_EQ(run({"mkfs", "--fs", "hu-basic", "--media", media, image}).status, 0);
        struct File {
            std::string name;
            Bytes data;
            const char* type;
        };
        // One file for each case of the round trip: random binary over several sectors, a BASIC
        // name in mixed case, text with bare LF line ends, and a file of no bytes. The third field
        // is the type ls must show for an entry put without --type.
        const std::vector<File> files = {
            {"prog.bin", randomBytes(5000, 7), "bin"},
            {"List.bas", randomBytes(300, 8), "bas"},
            {"readme.txt", {'l', 'i', 'n', 'e', '\n', 'x', '\n'}, "asc"},
            {"empty.bin", {}, "bin"},
        };
        std::vector<std::string> put = {"put", image};
        // Each entry's date is its host file's modification time, local time.
        std::tm local{};
        // tm_year counts from 1900 and tm_mon from 0, so 123 and 3 stand for April 2023, and the
        // listing must show 2023-04-05 06:07. A tm_isdst of -1 leaves it to mktime to find whether
        // summer time holds, so the test passes in any time zone.
        local.tm_year = 2023 - 1900;
        local.tm_mon = 3;
        local.tm_mday = 5;
        local.tm_hour = 6;
        local.tm_min = 7;
        local.tm_isdst = -1;
        const timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
        for (const File& file : files) {
            // The time is set after the write, because writing the file would set its modification
            // time to now. utimes takes the access time first and the modification time second;
            // both are given the same value.
            put.push_back(dir.write(file.name, file.data));
            ASSERT_EQ(utimes(put.back().c_str(), times), 0);
        }
        const RunResult putting = run(put);
        ASSERT_EQ(putting.status, 0) << putting.command << "\n" << putting.err;
        ASSERT_EQ(run({"mkdir", image, "SUB"}).status, 0);
        // The directory must be there before --to names it. The same host file goes in a second
        // time under another name, type and load address, to show that the options win over what
        // the host file's name would give.
        ASSERT_EQ(run({"put", "--to", "SUB", "--as", "Inner.dat", "--type", "bin", "--load",
                       "0x3000", image, dir.file("prog.bin")})
                      .status,
                  0);
        const RunResult listing = run({"ls", "-l", image});
        ASSERT_EQ(listing.status, 0) << listing.err;
        for (const File& file : files) {
            const std::string size = std::to_string(file.data.size());
            // The pieces are sought in the listing as a whole, not on the line of one entry. The
            // spaces around the size keep 300 from matching inside a longer number, and the empty
            // file must show a size of 0.
            EXPECT_TRUE(contains(listing.out, std::string(file.type) + "  -")) << listing.out;
            EXPECT_TRUE(contains(listing.out, " " + size + "  ")) << file.name << listing.out;
            EXPECT_TRUE(contains(listing.out, "2023-04-05 06:07")) << listing.out;
            EXPECT_TRUE(contains(listing.out, file.name)) << listing.out;
        }
        EXPECT_TRUE(contains(listing.out, "0x3000")) << listing.out;
        EXPECT_TRUE(contains(listing.out, "SUB/Inner.dat")) << listing.out;
        // No file is named, so get takes the whole disk, SUB included. With --text the readme must
        // come back with its LF line ends, while the random binary files must come through without
        // a byte changed.
        const RunResult getting = run({"get", "--text", "-o", std::string("out-") + media, image});
        ASSERT_EQ(getting.status, 0) << getting.err;
        for (const File& file : files) {
            EXPECT_EQ(readFile(dir.file(std::string("out-") + media + "/" + file.name)), file.data)
                << file.name;
        }
        EXPECT_EQ(readFile(dir.file(std::string("out-") + media + "/SUB/Inner.dat")),
                  files[0].data);
        const RunResult checking = run({"check", image});
        EXPECT_TRUE(!contains(checking.out, "error")) << checking.out;
    }
}

TEST_F(D88fsWriteTest, MkfsRefusesWhatTheFamilyCantFormat) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{"mkfs", "--fs", "hu-basic", "--label", "X", "out.d88"}, "no label"},
        {{"mkfs", "--fs", "hu-basic", "-g", "80x2x9x512", "out.d88"}, "not a Hu-BASIC layout"},
        {{"mkfs", "--fs", "hu-basic", "--media", "1D", "out.d88"}, "no hu-basic layout"},
        {{"mkfs", "out.d88"}, "--fs"},
    };
    // The directory starts empty and the cases write no file of their own, so a single entry after
    // a run would be an image that mkfs began before it refused.
    for (const Case& test : cases) {
        const RunResult refused = run(test.args);
        EXPECT_EQ(refused.status, 1) << refused.command;
        EXPECT_TRUE(contains(refused.err, test.reason)) << refused.err;
        EXPECT_TRUE(entries(dir.path()).empty()) << refused.command;
    }
}

TEST_F(D88fsWriteTest, RmAndMvChangeTheListing) {
    const std::string image = blankImage("disk.d88");
    dir.write("a.bin", {1, 2, 3});
    ASSERT_EQ(run({"put", image, dir.file("a.bin")}).status, 0);
    ASSERT_EQ(run({"mkdir", image, "D"}).status, 0);
    // The target is an existing directory, so the file keeps its name and becomes D/a.bin. The
    // next mv has a target that does not exist and so renames it within D.
    ASSERT_EQ(run({"mv", image, "a.bin", "D"}).status, 0);
    ASSERT_EQ(run({"mv", image, "D/a.bin", "D/b.bin"}).status, 0);
    EXPECT_EQ(run({"cat", image, "D/b.bin"}).out, "\x01\x02\x03");
    const RunResult refused = run({"rm", image, "D"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "rm -r")) << refused.err;
    // The directory was made as D and is removed as d: names are matched without regard to case.
    // With it goes D/b.bin, the disk's last file, which is why the count must fall to 0.
    ASSERT_EQ(run({"rm", "-r", image, "d"}).status, 0);
    EXPECT_TRUE(contains(run({"ls", image}).out, "0 files")) << run({"ls", image}).out;
}

// Patterns that select one file more than once, or a file and the
// directory that holds it, remove each file once.
TEST_F(D88fsWriteTest, RmTakesEachFileOnceWhateverSelectsIt) {
    const std::string image = blankImage("disk.d88");
    dir.write("a.bin", {1});
    dir.write("b.bin", {2});
    ASSERT_EQ(run({"put", image, dir.file("a.bin")}).status, 0);
    ASSERT_EQ(run({"mkdir", image, "D"}).status, 0);
    ASSERT_EQ(run({"put", "--to", "D", image, dir.file("b.bin")}).status, 0);
    // b.bin is selected by its path, by D and possibly by the star, a.bin by the star and by
    // A.BIN. If a file were removed once for each match, the second removal would find nothing and
    // the status would not be 0.
    const RunResult removed = run({"rm", "-r", image, "D/b.bin", "D", "*", "A.BIN"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(contains(run({"ls", image}).out, "0 files")) << run({"ls", image}).out;
}

TEST_F(D88fsWriteTest, RefusalsLeaveTheImageByteIdentical) {
    const std::string image = blankImage("disk.d88");
    dir.write("small.bin", {1});
    dir.write("large.bin", Bytes(60000, 2));
    ASSERT_EQ(run({"put", image, dir.file("small.bin")}).status, 0);
    // Fills the disk up to a known remainder. A 2D disk has 327,680 bytes; after the small file
    // and five of 60,000 bytes, 8,192 are free, the number the "no room" case expects. Other sizes
    // or counts here change that message.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(
            run({"put", "--as", "fill" + std::to_string(i) + ".bin", image, dir.file("large.bin")})
                .status,
            0);
    }
    // A write-protected copy, and one whose FAT sector has a CRC error.
    Bytes protectedImage = readFile(image);
    protectedImage[0x1A] = 0x10;
    const std::string writeProtected = dir.write("protected.d88", protectedImage);
    FlatDisk flat = blankFlatDisk(40, 2, 16, 1);
    const Bytes original = readFile(image);
    // Copies the sectors of the mkfs image into the flat disk, so that both hold the same files.
    // The 0x2B0 bytes of disk header come first, then records of a 16-byte header and 256 data
    // bytes: sector 14 has its data at 688 + 16 + 14 * 272 = 4512. This holds because mkfs lays
    // the records down in sector order.
    for (std::int32_t lsn = 0; lsn < 40 * 2 * 16; ++lsn) {
        std::memcpy(flat.sector(lsn), original.data() + 0x2B0 + 16 + lsn * (256 + 16), 256);
    }
    // Sector 14 holds the FAT. Its bytes stay right and its status alone reports a data CRC error,
    // so the refusal has to come from the status and not from a FAT that makes no sense.
    flat.status[14] = 0xB0;
    const std::string crcFat = dir.write("crc.d88", d88Of(flat));
    struct Case {
        const char* what;
        std::string image;
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no room",
         image,
         {"put", "--as", "more.bin", image, dir.file("large.bin")},
         "no room: 8,192 bytes free, 60,000 needed"},
        {"name taken", image, {"put", image, dir.file("small.bin")}, "name taken: small.bin"},
        {"write-protected",
         writeProtected,
         {"put", "--as", "x.bin", writeProtected, dir.file("small.bin")},
         "write-protected"},
        {"CRC error in the FAT",
         crcFat,
         {"put", "--fs", "hu-basic", "--as", "x.bin", crcFat, dir.file("small.bin")},
         "FAT"},
        {"no such file", image, {"rm", image, "none.bin"}, "not found"},
        {"mv onto a name", image, {"mv", image, "fill0.bin", "SMALL.bin"}, "name taken"},
        {"mkdir of a name", image, {"mkdir", image, "small.bin"}, "name taken"},
        {"another family forced",
         image,
         {"put", "--fs", "fat12", image, dir.file("small.bin")},
         ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Read anew for each case, since the cases work on three different images. After the
        // refusal the bytes must match, and no entry named .disk.d88 may remain beside the image.
        const Bytes before = readFile(test.image);
        const RunResult refused = run(test.args);
        EXPECT_EQ(refused.status, 1) << refused.command;
        EXPECT_TRUE(contains(refused.err, test.reason)) << refused.err;
        EXPECT_EQ(readFile(test.image), before);
        EXPECT_EQ(entries(dir.path()).count(".disk.d88"), 0u);
    }
    // The protected image takes the same put once the option is given, so the header's mark was
    // what stopped it. It also shows that the refused put left no x.bin behind, for then the name
    // would be taken.
    const RunResult overridden = run(
        {"put", "--ignore-write-protect", "--as", "x.bin", writeProtected, dir.file("small.bin")});
    EXPECT_EQ(overridden.status, 0) << overridden.err;
    EXPECT_EQ(run({"cat", writeProtected, "x.bin"}).out, "\x01");
}

TEST_F(D88fsWriteTest, OtherDisksAndTrailingBytesStayByteIdentical) {
    const Bytes blank = readFile(blankImage("one.d88"));
    const Bytes trailing = {'t', 'a', 'i', 'l'};
    const std::string image = dir.write("many.d88", concat({blank, blank, blank, trailing}));
    dir.write("f.bin", randomBytes(3000, 9));
    // Disks count from 0, so -d 1 is the middle one of three. The checks below cut the file at
    // multiples of the blank disk's size: the first part and everything from the third disk on
    // must be unchanged, and the middle must differ, or the put went nowhere.
    const RunResult putting = run({"put", "-d", "1", image, dir.file("f.bin")});
    ASSERT_EQ(putting.status, 0) << putting.err;
    const Bytes after = readFile(image);
    ASSERT_EQ(after.size(), 3 * blank.size() + trailing.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(blank.size())),
              blank);
    EXPECT_NE(Bytes(after.begin() + static_cast<std::ptrdiff_t>(blank.size()),
                    after.begin() + static_cast<std::ptrdiff_t>(2 * blank.size())),
              blank);
    EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(2 * blank.size()), after.end()),
              concat({blank, trailing}));
    EXPECT_EQ(run({"cat", "-d", "1", image, "f.bin"}).out, asText(readFile(dir.file("f.bin"))));
}

TEST_F(D88fsWriteTest, AReadErrorLeavesTheImageByteIdentical) {
    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string image = blankImage("disk.d88");
    dir.write("f.bin", {1, 2, 3});
    const Bytes before = readFile(image);
    // The count is strace's, of each system call on its own: the Nth pread
    // and the Nth read fail. The preads are the first window of the disk
    // (3), a lookup of the detection (8) and the listing of the disk's
    // tracks (11, 15); the reads, those of the whole file (3, 8, 11).
    for (const int failingRead : {3, 8, 11, 15}) {
        SCOPED_TRACE(failingRead);
        // strace is the program that runs, and d88fs with its arguments is what it traces. The
        // numbers follow the order in which d88fs reads: if one lay past the last read, no read
        // would fail, the put would succeed and the status check would fail.
        const RunResult ran = runProgram(
            strace.c_str(), dir.path(),
            withReadError(image, failingRead, {D88FS_PATH, "put", image, dir.file("f.bin")}));
        EXPECT_EQ(ran.status, 1) << ran.command;
        EXPECT_TRUE(contains(ran.err, std::strerror(EIO))) << ran.err;
        EXPECT_EQ(readFile(image), before);
    }
}

// The transaction's own promise: a change that the reader or the check
// would find wrong is never written.
TEST_F(D88fsWriteTest, APlantedFaultIsCaughtAndNothingIsWritten) {
    const std::string image = blankImage("disk.d88");
    const Bytes before = readFile(image);
    struct Case {
        const char* what;
        std::function<void(DiskCopy&)> fault;
        const char* reason;
    };
    // Another program's write while the change is made: the image grows.
    Bytes grown = before;
    grown.push_back(0);
    // Each fault spoils one thing after a good put of 1, 2, 3. Sector 14 is the FAT: byte 40 marks
    // a cluster the file does not use, and clearing byte 1 makes the disk no longer look like
    // hu-basic. Sector 32 is where the first file's data lies; the XOR turns its 1 into 0xFE, so
    // it can't match by chance.
    const std::vector<Case> cases = {
        {"a cluster marked twice", [](DiskCopy& disk) { disk.sector(14)[40] = 0x80; }, "allocated"},
        {"data changed after the put", [](DiskCopy& disk) { disk.sector(32)[0] ^= 0xFF; },
         "does not read back"},
        {"the image written by another meanwhile",
         [this, &grown](DiskCopy&) { dir.write("disk.d88", grown); }, "changed while it was read"},
        {"the FAT's system marks gone", [](DiskCopy& disk) { disk.sector(14)[1] = 0x00; },
         "does not read back as hu-basic"},
    };
    // The disk as it was read whole, or for its names alone.
    for (const bool readsFiles : {true, false}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(test.what + std::string(readsFiles ? "" : ", names alone"));
            d88::tools::DiskChangeTarget target;
            target.image = image;
            target.readsFiles = readsFiles;
            std::string refusal;
            // The change itself reports success and lists the true bytes in expected->present, so
            // a refusal must come from what changeDisk checks afterwards. Should the put fail, its
            // own reason lands in refusal and the test fails on the text.
            const bool changed = d88::tools::changeDisk(
                target,
                [&test](const std::string&, DiskCopy& disk, d88::tools::ExpectedFiles* expected,
                        std::string* why) {
                    d88::fs::PutRequest made;
                    made.name = "f.bin";
                    made.data = {1, 2, 3};
                    if (!d88::fs::hubasic::put(disk, made, why)) {
                        return false;
                    }
                    test.fault(disk);
                    expected->present.push_back({"f.bin", false, made.data});
                    return true;
                },
                &refusal);
            EXPECT_FALSE(changed);
            EXPECT_TRUE(contains(refusal, test.reason)) << refusal;
            // In the case of the other program's write the image must keep that program's longer
            // content; in the rest it must be as before. The image is put back at the end of each
            // case, because the grown one would otherwise be the next case's start.
            const bool grew = readFile(image).size() != before.size();
            EXPECT_EQ(readFile(image), grew ? grown : before);
            EXPECT_EQ(entries(dir.path()), std::set<std::string>{"disk.d88"});
            dir.write("disk.d88", before);
        }
    }
}

// What the check found on the disk before the change does not stop it: a
// file whose chain was broken stays as it was while another goes. The disk
// as it was is read for its names alone, and again whole for its check.
TEST_F(D88fsWriteTest, DamageTheDiskHadBeforeDoesNotStopAChange) {
    ASSERT_EQ(run({"mkfs", "--fs", "fat12", "--media", "2HD", "disk.d88"}).status, 0);
    const std::string image = dir.file("disk.d88");
    dir.write("a.bin", Bytes(1536, 1));
    dir.write("b.bin", Bytes(100, 2));
    ASSERT_EQ(run({"put", image, dir.file("a.bin"), dir.file("b.bin")}).status, 0);
    // A.BIN holds clusters 2 to 4; cluster 3's value, the high half of FAT
    // byte 4 and byte 5, is made free in both copies. The disk's sectors of
    // 512 bytes lie one after another on track 0, each after a header.
    Bytes bytes = readFile(image);
    constexpr std::size_t kFirstRecord = 0x2B0;
    constexpr std::size_t kRecord = 16 + 512;
    // Sectors 1 and 10 begin the two FAT copies; both are changed alike, so that the copies still
    // agree. The first copy's data starts at 688 + 528 + 16 = 1232. The mask keeps the low half of
    // byte 4, which belongs to cluster 2's value: cluster 2 still leads to 3, and the chain breaks
    // there.
    for (const std::size_t fatSector : {std::size_t{1}, std::size_t{10}}) {
        const std::size_t fat = kFirstRecord + fatSector * kRecord + 16;
        bytes[fat + 4] &= 0x0F;
        bytes[fat + 5] = 0x00;
    }
    dir.write("disk.d88", bytes);
    // Makes sure that the damage is there and is seen as a broken chain. Without this the rm below
    // could pass on a sound disk and prove nothing.
    const RunResult checked = run({"check", image});
    ASSERT_NE(checked.status, 0) << checked.out;
    ASSERT_TRUE(contains(checked.out + checked.err, "chain")) << checked.out << checked.err;

    const RunResult removed = run({"rm", image, "b.bin"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    const RunResult listed = run({"ls", image});
    EXPECT_TRUE(contains(listed.out, "a.bin  damaged")) << listed.out;
    EXPECT_FALSE(contains(listed.out, "b.bin")) << listed.out;
}

}  // namespace
