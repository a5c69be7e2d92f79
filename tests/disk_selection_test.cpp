// The reader's scan for disks, its selection of one and what each state
// change leaves in place.
#include <d88/d88_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "test_support.h"

namespace {

// A disk with no tracks is its header alone, 688 bytes, so joining such disks puts the next header
// 688 bytes further on. The tests below use that to place headers at known offsets.
Bytes emptyDisk(const std::string& name, std::uint8_t media = 0) {
    return DiskBuilder().name(name).mediaType(media).bytes();
}

// The bytes FF FF must give 65535 from the 16-bit reader but FF FF FF FF must give -1 from the
// 32-bit one: only the full 32 bits carry a sign.
TEST(ReadLe, AssemblesLittleEndianAndKeepsAll32Bits) {
    const std::uint8_t bytes[] = {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(d88::readLe16(bytes), 0x1234);
    EXPECT_EQ(d88::readLe16(bytes + 4), 65535);
    // The subtraction is done in long long, so it gives exactly -2147478988, which fits in 32 bits
    // before the cast.
    EXPECT_EQ(d88::readLe32(bytes), static_cast<std::int32_t>(0x80001234u - 0x100000000ll));
    EXPECT_EQ(d88::readLe32(bytes + 4), -1);
    const std::uint8_t max[] = {0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(d88::readLe32(max), 0x7FFFFFFF);
}

struct ScanCase {
    const char* name;
    Bytes image;
    std::int32_t diskCount;
};

Bytes disks(std::int32_t count, const DiskBuilder& disk) {
    std::vector<Bytes> parts(static_cast<std::size_t>(count), disk.bytes());
    return concat(parts);
}

// Takes the disk by value, so the caller's copy keeps its own size. Only the field at 0x1C changes
// and no bytes are added or removed, which lets a case claim a size that its contents do not have.
Bytes withSize(Bytes disk, std::uint32_t size) {
    putLe32(disk, 0x1C, size);
    return disk;
}

// The scan steps from one header to the next by the size field, so each case bends that field or
// the file's length. Size 0 finds the same header until the limit of 64. A size of -688 in the
// second disk, at offset 688, would lead back to 0, and 688 + 0x7FFFFFFF does not fit in 32 bits;
// both stop at 2, although a third disk follows.
TEST(Scan, CountsTheDisksWhoseHeaderIsWhole) {
    const Bytes one = emptyDisk("ONE");
    // One byte less than a header, so it must not count as a disk, whether alone or after a whole
    // one.
    const Bytes shortFile(687, 0x11);
    const ScanCase cases[] = {
        {"empty file", {}, 0},
        {"shorter than a header", shortFile, 0},
        {"one disk of exactly its size", one, 1},
        {"one disk and a fragment", concat({one, shortFile}), 1},
        {"two disks", concat({one, emptyDisk("TWO")}), 2},
        {"size field past the end of the file", withSize(one, 100000), 1},
        {"a disk of size 0 is found again and again", withSize(one, 0), 64},
        {"more than 64 disks", disks(70, DiskBuilder()), 64},
        {"size of 2^31 or more ends the scan", concat({withSize(one, 0x80000000u), one}), 1},
        {"negative size pointing back to the first disk ends the scan",
         concat({one, withSize(one, 0u - static_cast<std::uint32_t>(one.size())), one}), 2},
        {"size that would overflow the offset ends the scan",
         concat({one, withSize(one, 0x7FFFFFFFu), one}), 2},
    };
    TempDir dir;
    for (const ScanCase& c : cases) {
        d88::D88Image image;
        // Opening succeeds even for an empty file or one with no whole header; only the count of 0
        // shows that there is nothing to select.
        ASSERT_TRUE(image.open(dir.write("image.d88", c.image).c_str())) << c.name;
        EXPECT_EQ(image.getDiskCount(), c.diskCount) << c.name;
        // With a count of 0 this asks for index -1, which must be refused; otherwise it asks for
        // the last disk found. The next line tries the index just past it.
        EXPECT_EQ(image.selectDisk(c.diskCount - 1), c.diskCount > 0) << c.name;
        EXPECT_FALSE(image.selectDisk(c.diskCount)) << c.name;
    }
}

TEST(Selection, LoadsTheHeaderFoundAtEachDisksOffset) {
    TempDir dir;
    const Bytes first =
        DiskBuilder().name("FIRST").mediaType(0x10).track(0, regularTrack(0, 0, 1, 2)).bytes();
    const Bytes second = DiskBuilder().name("SECOND").mediaType(0x20).bytes();
    d88::D88Image image;
    ASSERT_TRUE(image.open(dir.write("two.d88", concat({first, second})).c_str()));
    // The second disk is selected first and the first one after it, so each value checked must be
    // replaced by a later selection, not just filled in once.
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_STREQ(image.getDiskName(), "SECOND");
    EXPECT_EQ(image.getMediaType(), 0x20);
    EXPECT_EQ(image.getDiskOffset(), static_cast<std::int32_t>(first.size()));
    EXPECT_EQ(image.getDiskSize(), 688);
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_STREQ(image.getDiskName(), "FIRST");
    EXPECT_EQ(image.getMediaType(), 0x10);
    EXPECT_EQ(image.getDiskOffset(), 0);
    EXPECT_EQ(image.getTrackOffset(0), 688);
    EXPECT_EQ(image.getSpareField(), -1);
}

// Of 70 disks the first 64 are kept. The name DISK63 shows that index 63 is the 64th in file
// order, not one of the six beyond the limit.
TEST(Selection, SixtyFourthDiskIsTheLastKnown) {
    TempDir dir;
    std::vector<Bytes> parts;
    for (int k = 0; k < 70; ++k) {
        parts.push_back(emptyDisk("DISK" + std::to_string(k)));
    }
    d88::D88Image image;
    ASSERT_TRUE(image.open(dir.write("many.d88", concat(parts)).c_str()));
    ASSERT_TRUE(image.selectDisk(63));
    EXPECT_STREQ(image.getDiskName(), "DISK63");
    EXPECT_FALSE(image.selectDisk(64));
}

TEST(Selection, NameIsAtMostSixteenBytesUpToTheFirstNul) {
    struct NameCase {
        std::string field;
        const char* name;
    };
    // The fields with a NUL inside are built with an explicit length, since a plain literal would
    // end at the NUL and the bytes behind it would never reach the header. Bytes above 0x7F must
    // come back unchanged.
    const NameCase cases[] = {
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"},  // 17 bytes, no NUL
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},  {"", ""},
        {std::string("\0BCDEFGH", 8), ""},         {std::string("AB\0CD", 5), "AB"},
        {"\x83\x74\x83\x40", "\x83\x74\x83\x40"},
    };
    TempDir dir;
    for (const NameCase& c : cases) {
        // Bytes after the name field must not leak into the name.
        const Bytes disk = DiskBuilder().name(c.field).headerByte(0x11, 'X').bytes();
        d88::D88Image image;
        ASSERT_TRUE(image.open(dir.write("name.d88", disk).c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_STREQ(image.getDiskName(), c.name) << c.field;
    }
}

TEST(Selection, FailedSelectionResetsTheDiskAndHidesEveryTrack) {
    TempDir dir;
    const Bytes disk =
        DiskBuilder().name("GOOD").mediaType(0x20).track(0, regularTrack(0, 0, 1, 1)).bytes();
    // Index 1 is one past the only disk and 64 is one past the scan's limit; the other two are a
    // negative index and the largest 32-bit one.
    for (std::int32_t badIndex : {-1, 1, 64, 0x7FFFFFFF}) {
        d88::D88Image image;
        ASSERT_TRUE(image.open(dir.write("one.d88", disk).c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        std::uint8_t data[256];
        // This read must work first, so that the 0 returned by the same call at the end can only
        // come from the failed selection.
        ASSERT_EQ(image.readSector(0, 0, 0, 1, 1, data, 256), 256);
        EXPECT_FALSE(image.selectDisk(badIndex)) << badIndex;
        EXPECT_EQ(image.getMediaType(), -1);
        EXPECT_STREQ(image.getDiskName(), "");
        EXPECT_EQ(image.getDiskOffset(), -1);
        EXPECT_EQ(image.getDiskSize(), 0);
        EXPECT_EQ(image.getSpareField(), -1);
        // The table is still there, but with a disk size of 0 nothing is present.
        EXPECT_EQ(image.getTrackOffset(0), 688);
        EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, data, 256), 0);
    }
}

TEST(Selection, ShortHeaderReadResetsTheSelectionAndKeepsTheTrackTable) {
    TempDir dir;
    const Bytes first = DiskBuilder().name("FIRST").track(3, regularTrack(1, 1, 1, 1)).bytes();
    const std::string path = dir.write("shrinking.d88", concat({first, emptyDisk("SECOND", 0x10)}));
    d88::D88Image image;
    ASSERT_TRUE(image.open(path.c_str()));
    // The count dates from the scan at opening. Index 1 therefore stays in range after the file is
    // cut, and its selection fails only because the header is read again.
    ASSERT_EQ(image.getDiskCount(), 2);
    ASSERT_TRUE(image.selectDisk(0));
    // The file changes after the scan: the second header is now cut short.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(first.size() + 100)), 0);
    EXPECT_FALSE(image.selectDisk(1));
    EXPECT_EQ(image.getMediaType(), -1);
    EXPECT_STREQ(image.getDiskName(), "");
    EXPECT_EQ(image.getDiskOffset(), -1);
    EXPECT_EQ(image.getDiskSize(), 0);
    // The 100 bytes left of the second header reach past its entry for track 3, which is 0. Seeing
    // 688 here shows that a header read only in part is not copied over the first disk's table.
    EXPECT_EQ(image.getTrackOffset(3), 688);
}

TEST(Lifecycle, SelectionNeedsAnOpenFile) {
    TempDir dir;
    d88::D88Image image;
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_EQ(image.getDiskCount(), 0);
    EXPECT_EQ(image.getMediaType(), -1);
    EXPECT_STREQ(image.getDiskName(), "");
    EXPECT_EQ(image.getSpareField(), -1);
    // A null path closes the reader and reports success, even when nothing was open.
    EXPECT_TRUE(image.open(nullptr));

    ASSERT_TRUE(image.open(dir.write("one.d88", emptyDisk("KEPT", 0x30)).c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.getDiskCount(), 0);
    EXPECT_EQ(image.getMediaType(), -1);
    EXPECT_EQ(image.getSpareField(), -1);
    // A close keeps the name of the last selected disk, and so does a
    // selection tried without a file.
    EXPECT_STREQ(image.getDiskName(), "KEPT");
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_STREQ(image.getDiskName(), "KEPT");
    EXPECT_TRUE(image.open(nullptr));
}

TEST(Lifecycle, FailedOpenClosesAndKeepsEverythingElse) {
    TempDir dir;
    const Bytes disk =
        DiskBuilder().name("OLD").mediaType(0x10).track(0, regularTrack(0, 0, 1, 1)).bytes();
    // One path does not exist and the other names a directory; both must leave the same state
    // behind.
    for (const std::string& badPath : {dir.file("missing.d88"), dir.path()}) {
        d88::D88Image image;
        ASSERT_TRUE(image.open(dir.write("two.d88", concat({disk, disk})).c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_FALSE(image.open(badPath.c_str())) << badPath;
        // After a failed open the count still describes the earlier file, so a count above 0 does
        // not mean that a file is open: the read and the selection below both fail.
        EXPECT_EQ(image.getDiskCount(), 2);
        EXPECT_EQ(image.getMediaType(), 0x10);
        EXPECT_STREQ(image.getDiskName(), "OLD");
        std::uint8_t data[256];
        EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, data, 256), 0) << "the reader is closed";
        EXPECT_FALSE(image.selectDisk(0));
    }
}

TEST(Lifecycle, OpenReplacesTheFileButNotTheSelection) {
    TempDir dir;
    const Bytes old =
        DiskBuilder().name("OLD").mediaType(0x10).track(0, regularTrack(0, 0, 1, 1)).bytes();
    // The new file holds a sector at the place the old table points to.
    const Bytes fresh = concat(
        {DiskBuilder().name("NEW").track(0, regularTrack(5, 0, 1, 1)).bytes(), emptyDisk("NEW2")});
    d88::D88Image image;
    ASSERT_TRUE(image.open(dir.write("old.d88", old).c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    ASSERT_TRUE(image.open(dir.write("new.d88", fresh).c_str()));
    EXPECT_EQ(image.getDiskCount(), 2);
    EXPECT_EQ(image.getMediaType(), 0x10);
    EXPECT_STREQ(image.getDiskName(), "OLD");
    std::uint8_t data[256];
    // The offset 688 for track 0 comes from the old disk's table, but the record read there is the
    // new file's, with C 5. After an open, a disk must be selected before name, media type and
    // table belong to the new file.
    EXPECT_EQ(image.readSector(0, 5, 0, 1, 1, data, 256), 256);
    EXPECT_TRUE(bytesEqual(sectorData(5, 0, 1, 256), Bytes(data, data + 256)));
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_STREQ(image.getDiskName(), "NEW2");
}

TEST(Lifecycle, SectorRangeSurvivesEveryStateChange) {
    TempDir dir;
    // Two tracks of 2 sectors: a run of 4 sectors crosses only with range 1..2.
    const Bytes disk =
        DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).track(1, regularTrack(0, 1, 1, 2)).bytes();
    const std::string path = dir.write("range.d88", disk);
    d88::D88Image image;
    // The range is set before any file is open and must last through an open, a close, another
    // open and a selection. With it the run goes from R 2 on track 0 to R 1 on track 1, giving 4 x
    // 256 = 1024 bytes.
    image.setSectorRange(1, 2);
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_TRUE(image.open(nullptr));
    ASSERT_TRUE(image.open(path.c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    std::uint8_t data[1024];
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, data, 1024), 1024);
}

TEST(Lifecycle, NoBytesOutliveAnOpenOrASelection) {
    TempDir dir;
    auto oneSector = [](std::uint8_t fill) {
        return DiskBuilder().track(0, {sectorRecord(0, 0, 1, 1, Bytes(256, fill))}).bytes();
    };
    const std::string first = dir.write("first.d88", oneSector('A'));
    const std::string second = dir.write("second.d88", oneSector('B'));
    d88::D88Image image;
    std::uint8_t data[256];
    // Clears the first byte before each read, so that a value left in the shared buffer by an
    // earlier call cannot pass for a fresh one.
    auto firstByteRead = [&] {
        data[0] = 0;
        EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, data, 256), 256);
        return data[0];
    };
    ASSERT_TRUE(image.open(first.c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(firstByteRead(), 'A');
    // The same layout in another file: only its own bytes may come back.
    ASSERT_TRUE(image.open(second.c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(firstByteRead(), 'B');
    // The open file rewritten in place: a selection reads it afresh.
    ASSERT_TRUE(writeFile(second, oneSector('C')));
    // There is no open here: the selection alone must drop what was read before, even though it
    // names the disk already selected.
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(firstByteRead(), 'C');
}

TEST(ReadErrors, AreRememberedUntilTheNextOpenOrSelection) {
    TempDir dir;
    const std::string good = dir.write("good.d88", emptyDisk("GOOD"));
    d88::D88Image image;
    EXPECT_FALSE(image.hadReadError());
    // The process's own memory reads with EIO at offset 0, where nothing is
    // mapped: the scan meets an error, not the end of a file.
    ASSERT_TRUE(image.open("/proc/self/mem"));
    EXPECT_TRUE(image.hadReadError());
    EXPECT_EQ(image.getReadError(), EIO);
    EXPECT_EQ(image.getDiskCount(), 0);
    // The selection fails because the scan found no disks, yet it still clears the remembered
    // error.
    EXPECT_FALSE(image.selectDisk(0));
    EXPECT_FALSE(image.hadReadError()) << "a selection starts afresh";

    ASSERT_TRUE(image.open("/proc/self/mem"));
    ASSERT_TRUE(image.hadReadError());
    image.clearReadError();
    EXPECT_EQ(image.getReadError(), 0);
    ASSERT_TRUE(image.open("/proc/self/mem"));
    ASSERT_TRUE(image.open(good.c_str()));
    EXPECT_FALSE(image.hadReadError()) << "an open starts afresh";

    // The end of a file is no error, even inside a record.
    const Bytes whole = DiskBuilder().track(0, regularTrack(0, 0, 1, 2)).bytes();
    const std::string cut = dir.write("cut.d88", Bytes(whole.begin(), whole.end() - 100));
    ASSERT_TRUE(image.open(cut.c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    std::uint8_t data[256];
    // The file lacks its last 100 bytes, so sector 2 gives the 256 - 100 = 156 that remain. A
    // short count, not an error, tells the caller of the cut.
    EXPECT_EQ(image.readSector(0, 0, 0, 2, 1, data, 256), 156);
    EXPECT_EQ(image.readSector(0, 0, 0, 3, 1, data, 256), 0);
    EXPECT_FALSE(image.hadReadError());
}

TEST(ReadErrors, FilesThatCannotSeekFailToOpen) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.d88");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so that opening it for reading returns at once.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const Bytes disk = emptyDisk("PIPED");
    // A whole disk waits in the pipe, so the open below cannot fail for lack of data, only because
    // the file cannot seek.
    ASSERT_EQ(write(writer, disk.data(), disk.size()), static_cast<ssize_t>(disk.size()));
    d88::D88Image image;
    // Cleared so that the ESPIPE checked below must come from this open, which has to leave errno
    // in place for its caller.
    errno = 0;
    EXPECT_FALSE(image.open(fifo.c_str()));
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(image.getDiskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0)) << "the reader stays closed";
    ::close(writer);
}

}  // namespace
