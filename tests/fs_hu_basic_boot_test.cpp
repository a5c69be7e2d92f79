// Hu-BASIC boot programs on disks held in memory: the IPL record and the
// FAT run writeBootProgram writes, what the reader and the check make of a
// boot program, and the refusals that leave a disk as it was.
#include <d88/fs/disk_copy.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/volume_check.h>

#include <cstring>
#include <functional>
#include <memory>

#include "opened_volume.h"

namespace {

using d88::Geometry;
using d88::fs::DiskCopy;
using d88::fs::PutRequest;
namespace hubasic = d88::fs::hubasic;

// Every test formats a disk in memory, changes it through the Hu-BASIC writer or by setting bytes
// directly, and then judges it by its raw sectors, by what the reader and checkVolume report, or
// by the text of a refusal. The helpers formatted, put and writeBoot turn an unexpected refusal
// into a test failure, while refusalOf expects one and compares the disk's bytes before and after.
// For each reading, opened builds a new image from the copy's bytes, so the reader sees just what
// was written. Formatting comes first because writeBootProgram refuses a disk whose FAT does not
// start with 0x01 0x8F.
constexpr Geometry k2D = {40, 2, 16, 1};

// Formatting is checked with EXPECT because an ASSERT can't be used in a function that returns a
// value; after a failure the test goes on with whatever copy there is.
DiskCopy formatted(const Geometry& geometry, const char* media) {
    DiskCopy disk = d88::fs::diskCopyOfFlat(geometry, {});
    std::string refusal;
    EXPECT_TRUE(hubasic::format(disk, {media, ""}, &refusal)) << refusal;
    return disk;
}

// Load and exec share their high byte but differ in the low one, and neither reads the same with
// its bytes swapped, so a swapped field or byte order shows up in the record: 0x1234 must be
// stored as 0x34 0x12.
PutRequest program(const std::string& name, const Bytes& data) {
    PutRequest made;
    made.name = name;
    made.data = data;
    made.load = 0x1234;
    made.exec = 0x1240;
    made.date = {2024, 3, 5, 13, 7, 0};
    return made;
}

void writeBoot(DiskCopy& disk, const PutRequest& made) {
    std::string refusal;
    EXPECT_TRUE(hubasic::writeBootProgram(disk, made, &refusal)) << made.name << ": " << refusal;
}

// The seed is fixed and the contents are not compared later; what counts is the clusters taken. A
// 2D cluster is 16 sectors of 256 bytes, so 100 or 600 bytes take one cluster and 3 * 4096 bytes
// take three.
void put(DiskCopy& disk, const std::string& name, std::size_t size) {
    PutRequest made;
    made.name = name;
    made.data = randomBytes(size, 9);
    std::string refusal;
    EXPECT_TRUE(hubasic::put(disk, made, &refusal)) << name << ": " << refusal;
}

// The copy as a one-disk image, read by the Hu-BASIC reader.
std::unique_ptr<OpenedVolume> opened(const DiskCopy& disk, const char* family = "hu-basic") {
    FlatDisk flat = blankFlatDisk(disk.geometry.cylinders, disk.geometry.heads,
                                  disk.geometry.sectors, disk.geometry.sizeCode);
    // The bytes alone go over. The copy's sound flags are left behind, so a sector a test marked
    // unsound reads as a good one in the volume.
    flat.bytes = disk.bytes;
    auto volume = std::make_unique<OpenedVolume>(flat, family);
    EXPECT_TRUE(volume->opened) << volume->reason;
    return volume;
}

// Why writeBootProgram refused the request; a test failure when it did
// not, or when the refusal changed the disk.
std::string refusalOf(DiskCopy& disk, const PutRequest& made) {
    const Bytes before = disk.bytes;
    std::string refusal;
    EXPECT_FALSE(hubasic::writeBootProgram(disk, made, &refusal));
    EXPECT_TRUE(bytesEqual(before, disk.bytes));
    return refusal;
}

// Order and repeats are kept, so comparing with a list also pins how many findings there are and
// in which order they come.
std::vector<std::string> codesOf(const std::vector<d88::Finding>& findings) {
    std::vector<std::string> codes;
    for (const d88::Finding& finding : findings) {
        codes.emplace_back(finding.code);
    }
    return codes;
}

// 5,000 bytes need 20 sectors, which is one whole cluster of 16 and 4 sectors of a second. The
// small file put first holds cluster 2, so the program must start at cluster 3 and its start
// sector can't be right by a fixed default.
TEST(HuBasicBoot, TheIplRecordHoldsEachFieldAndTheFatTheRun) {
    DiskCopy disk = formatted(k2D, "2D");
    put(disk, "first.bin", 600);  // cluster 2
    const PutRequest boot = program("Boot", randomBytes(5000, 1));
    writeBoot(disk, boot);
    const std::uint8_t* record = disk.sector(0);
    struct Field {
        const char* name;
        std::size_t offset;
        Bytes bytes;
    };
    // Together the rows cover bytes 0x00 to 0x1F without a gap. Numbers are low byte first: 5,000
    // is 0x1388 and is stored as 0x88 0x13. The date is in decimal digits, except that month and
    // weekday share a byte, March and Tuesday giving 0x32. Cluster 3 starts at sector 3 * 16 = 48,
    // the 0x30 at offset 0x1E.
    const Field fields[] = {
        {"mark", 0x00, {0x01}},
        {"name", 0x01, {'B', 'o', 'o', 't', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
        {"extension", 0x0E, {'S', 'y', 's'}},
        {"password", 0x11, {0x20}},
        {"size", 0x12, {0x88, 0x13}},
        {"load", 0x14, {0x34, 0x12}},
        {"exec", 0x16, {0x40, 0x12}},
        {"date: year, month and Tuesday, day", 0x18, {0x24, 0x32, 0x05}},
        {"hour, minute", 0x1B, {0x13, 0x07}},
        {"start sector: cluster 3's first", 0x1D, {0x00, 0x30, 0x00}},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(Bytes(record + field.offset, record + field.offset + field.bytes.size()),
                  field.bytes)
            << field.name;
    }
    EXPECT_EQ(Bytes(record + 32, record + 256), Bytes(224, 0xFF)) << "the rest of LSN 0";
    const std::uint8_t* fat = disk.sector(14);
    // A value below 0x80 is the next cluster. The last cluster holds 0x80 plus the sectors used
    // less one, so 4 sectors give 0x83.
    EXPECT_EQ(fat[3], 0x04);
    EXPECT_EQ(fat[4], 0x80 + 3);  // 20 sectors: 4 of the second cluster used
    EXPECT_EQ(fat[5], 0x00);
    // Sector 48 is the first of cluster 3. The 20 sectors hold 5,120 bytes, and the 120 left after
    // the data must be zeros.
    const std::uint8_t* data = disk.sector(48);
    EXPECT_EQ(Bytes(data, data + 5000), boot.data);
    EXPECT_EQ(Bytes(data + 5000, data + 20 * 256), Bytes(20 * 256 - 5000, 0x00));
}

TEST(HuBasicBoot, WhatIsWrittenReadsBackOnEveryLayoutAndTheCheckFindsNothingNew) {
    // The start sectors follow from the cluster size: 32 is 2 x 16, while 78 is 3 x 26, so on 2HD
    // the first cluster taken is 3 and not 2.
    const struct {
        const char* media;
        Geometry geometry;
        std::int64_t startSector;
    } layouts[] = {{"2D", k2D, 32}, {"2DD", {80, 2, 16, 1}, 32}, {"2HD", {77, 2, 26, 1}, 78}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.media);
        DiskCopy disk = formatted(layout.geometry, layout.media);
        // The count on the blank disk is the baseline, so the test asks that the boot program adds
        // no finding, whatever an empty layout already gives.
        const std::size_t foundBlank = d88::fs::checkVolume(opened(disk)->volume).size();
        // The name starts with a half-width katakana letter, three bytes in UTF-8, to take the
        // name through the character conversion both ways. 9,000 bytes are 36 sectors: three
        // clusters of 16 or two of 26, so the run spans clusters on every layout.
        const PutRequest boot = program("\xEF\xBD\xB1Loader", randomBytes(9000, 2));
        writeBoot(disk, boot);
        auto back = opened(disk);
        ASSERT_TRUE(back->volume.bootProgram.has_value());
        const d88::fs::BootProgram& read = *back->volume.bootProgram;
        EXPECT_EQ(read.name, "\xEF\xBD\xB1Loader");
        EXPECT_EQ(read.file.path, "(boot) \xEF\xBD\xB1Loader");
        EXPECT_EQ(read.startSector, layout.startSector);
        EXPECT_EQ(read.file.size, 9000);
        EXPECT_EQ(read.file.load, 0x1234);
        EXPECT_EQ(read.file.exec, 0x1240);
        EXPECT_TRUE(read.file.hasDate);
        EXPECT_EQ(read.file.date.year, 2024);
        EXPECT_EQ(read.file.date.minute, 7);
        Bytes bytes;
        ASSERT_TRUE(d88::fs::readFile(back->volume, read.file, &bytes));
        EXPECT_EQ(bytes, boot.data);
        EXPECT_TRUE(back->volume.files.empty());
        EXPECT_EQ(d88::fs::checkVolume(back->volume).size(), foundBlank);
    }
}

TEST(HuBasicBoot, TheRunIsTheLowestLongEnoughAndFilesAreNeverPutOverIt) {
    DiskCopy disk = formatted(k2D, "2D");
    put(disk, "a.bin", 100);  // cluster 2
    put(disk, "b.bin", 100);  // cluster 3
    std::string refusal;
    // Cluster 2 becomes a gap of one cluster in front of b.bin. The program needs two in a row, so
    // this gap is too short for it.
    ASSERT_TRUE(hubasic::remove(disk, "a.bin", false, &refusal)) << refusal;
    disk.sound[5 * 16 + 3] = false;  // cluster 5 can't hold it
    writeBoot(disk, program("Boot", randomBytes(5000, 3)));
    // Cluster 2 is alone before the taken 3, and 4 is alone before the unsound 5, so 6 and 7 are
    // the lowest pair and the start sector is 96.
    EXPECT_EQ(disk.sector(0)[0x1E], 6 * 16);
    put(disk, "c.bin", 3 * 4096);  // clusters 2, 4 and 8: around the program
    const std::uint8_t* fat = disk.sector(14);
    // The file's chain runs 2, 4, 8 and ends with 0x8F, all 16 sectors used. The program's runs 6,
    // 7 and ends with 0x83, so neither chain enters the other.
    EXPECT_EQ((Bytes{fat[2], fat[4], fat[6], fat[7], fat[8]}),
              (Bytes{0x04, 0x08, 0x07, 0x83, 0x8F}));
    auto back = opened(disk);
    ASSERT_TRUE(back->volume.bootProgram.has_value());
    EXPECT_EQ(back->volume.bootProgram->file.clusters, (std::vector<std::int64_t>{6, 7}));
    EXPECT_EQ(codesOf(d88::fs::checkVolume(back->volume)), std::vector<std::string>{});
}

TEST(HuBasicBoot, ANewProgramFreesTheOldOnesClusters) {
    DiskCopy disk = formatted(k2D, "2D");
    writeBoot(disk, program("Old", randomBytes(3 * 4096, 4)));  // clusters 2-4
    put(disk, "kept.bin", 100);                                 // cluster 5
    const PutRequest small = program("New", randomBytes(300, 5));
    writeBoot(disk, small);
    const std::uint8_t* fat = disk.sector(14);
    // The new program starts at cluster 2, which shows that the old program's clusters count as
    // free when the run is chosen. 300 bytes use 2 sectors, hence 0x81; clusters 3 and 4 go back
    // to 0x00, and the 0x80 of kept.bin stays.
    EXPECT_EQ((Bytes{fat[2], fat[3], fat[4], fat[5]}), (Bytes{0x81, 0x00, 0x00, 0x80}));
    auto back = opened(disk);
    ASSERT_TRUE(back->volume.bootProgram.has_value());
    EXPECT_EQ(back->volume.bootProgram->name, "New");
    Bytes bytes;
    ASSERT_TRUE(d88::fs::readFile(back->volume, back->volume.bootProgram->file, &bytes));
    EXPECT_EQ(bytes, small.data);
    // Of the disk's 80 clusters, two belong to the system area, one to the program and one to
    // kept.bin.
    EXPECT_EQ(back->volume.freeClusters, 80 - 2 - 2);
}

TEST(HuBasicBoot, RefusalsSayWhyAndLeaveTheDiskAsItWas) {
    DiskCopy base = formatted(k2D, "2D");
    put(base, "taken.bin", 100);
    const auto nothing = [](DiskCopy&) {};
    // Every other cluster taken: 39 free, none next to another.
    const auto scattered = [](DiskCopy& disk) {
        // Cluster 2 already holds taken.bin, so taking the odd ones from 3 leaves the free
        // clusters as singles of 4,096 bytes each. One byte more than that needs a run of two.
        for (std::int32_t cluster = 3; cluster < 80; cluster += 2) {
            disk.sector(14)[cluster] = 0x80;
        }
    };
    // A record naming sectors no chain of the FAT holds.
    const auto strayRecord = [](DiskCopy& disk) {
        std::uint8_t* record = disk.sector(0);
        // 17 bytes are the mark, 13 of name and 3 of extension; the literal's closing zero stays
        // out of the record. The size set below is 0x0200 and the start sector 0x40, which is
        // cluster 4, free in this FAT.
        std::memcpy(record, "\x01Stray        Sys", 17);
        record[0x12] = 0x00;
        record[0x13] = 0x02;
        record[0x1E] = 0x40;
        record[0x1F] = 0x00;
    };
    struct Case {
        const char* what;
        std::function<void(DiskCopy&)> prepare;
        PutRequest made;
        const char* reason;
    };
    // Each reason is looked for inside the refusal, so a row may give just part of the message.
    // Sector numbers in messages count from R1, so flat sector 14 is R15. The size limit is what
    // the record's 16 bits can hold: 65,535 passes and 65,536 does not.
    const std::vector<Case> cases = {
        {"no run long enough", scattered, program("Boot", Bytes(4097, 1)),
         "no room: the longest run of free clusters holds 4,096 bytes, 4,097 needed"},
        {"unsound FAT", [](DiskCopy& disk) { disk.sound[14] = false; }, program("Boot", {1}),
         "a FAT sector can't be read whole: C0 H0 R15"},
        {"unsound IPL sector", [](DiskCopy& disk) { disk.sound[0] = false; }, program("Boot", {1}),
         "the IPL sector can't be read whole: C0 H0 R1"},
        {"no Hu-BASIC FAT", [](DiskCopy& disk) { disk.sector(14)[1] = 0x00; }, program("Boot", {1}),
         "not a Hu-BASIC disk: its FAT does not start with 0x01 0x8F"},
        {"old program not a chain", strayRecord, program("Boot", {1}),
         "the boot program there now is not a chain of the FAT (sector 64 on)"},
        {"empty", nothing, program("Boot", {}), "a boot program is 1 to 65,535 bytes"},
        {"too large", nothing, program("Boot", Bytes(65536, 1)),
         "a boot program is 1 to 65,535 bytes"},
        {"name too long", nothing, program("fourteen-chars", {1}), "1 to 13 characters"},
        {"no name", nothing, program("", {1}), "1 to 13 characters"},
        {"no mapping", nothing, program("tilde~", {1}), "can't hold"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case damages its own copy of the base disk, so no damage carries over to the next.
        DiskCopy disk = base;
        test.prepare(disk);
        const std::string refusal = refusalOf(disk, test.made);
        EXPECT_NE(refusal.find(test.reason), std::string::npos) << refusal;
    }
}

TEST(HuBasicBoot, TheCheckFindsAProgramPastTheDiskOrOverAFile) {
    DiskCopy base = formatted(k2D, "2D");
    put(base, "file.bin", 100);  // cluster 2
    struct Case {
        const char* what;
        std::uint16_t startSector;
        std::uint16_t size;
        std::vector<std::string> codes;
    };
    // The disk has 1,280 sectors, so two sectors from 1279 run one past the end, though cluster 79
    // then counts as the program's. Sector 40 lies in cluster 2, which file.bin holds. In the
    // other rows, too, nothing owns cluster 79, and it is reported as lost.
    const Case cases[] = {
        {"past the disk's end", 1279, 512, {"boot-beyond-disk"}},
        {"over a file", 40, 256, {"boot-over-file", "lost-clusters"}},
        {"in the system area", 1, 256, {"lost-clusters"}},
        {"a record of no bytes names nothing", 1279, 0, {"lost-clusters"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DiskCopy disk = base;
        // The disk's last cluster allocated, as a program's there would be.
        disk.sector(14)[79] = 0x80;
        std::uint8_t* record = disk.sector(0);
        std::memcpy(record, "\x01Prog         Sys", 17);
        record[0x12] = static_cast<std::uint8_t>(test.size & 0xFF);
        record[0x13] = static_cast<std::uint8_t>(test.size >> 8);
        record[0x1E] = static_cast<std::uint8_t>(test.startSector & 0xFF);
        record[0x1F] = static_cast<std::uint8_t>(test.startSector >> 8);
        auto back = opened(disk);
        // A size of zero makes the reader report no boot program at all, even though the mark and
        // the name are there.
        EXPECT_EQ(back->volume.bootProgram.has_value(), test.size != 0);
        EXPECT_EQ(codesOf(d88::fs::checkVolume(back->volume)), test.codes);
    }
}

TEST(HuBasicBoot, ADiskWithABootProgramAndNoFileSystemListsJustThat) {
    DiskCopy disk = formatted(k2D, "2D");
    writeBoot(disk, program("Game", randomBytes(8000, 6)));
    // Boot-only disks hold program data where a FAT would be.
    std::memset(disk.sector(14), 0x3E, 256);
    // The cast gives both items of the list one type, without which the loop would not compile. A
    // null family lets the reader detect the file system by itself; the named one must give the
    // same result.
    for (const char* family : {static_cast<const char*>(nullptr), "hu-basic"}) {
        SCOPED_TRACE(family == nullptr ? "detected" : family);
        auto back = opened(disk, family);
        EXPECT_STREQ(back->volume.family, "hu-basic");
        EXPECT_TRUE(back->volume.bootOnly);
        EXPECT_TRUE(back->volume.files.empty());
        ASSERT_TRUE(back->volume.bootProgram.has_value());
        EXPECT_EQ(back->volume.bootProgram->name, "Game");
        EXPECT_EQ(codesOf(d88::fs::checkVolume(back->volume)), std::vector<std::string>{});
    }
    // The boot program alone doesn't make the disk writable: without the FAT's first two bytes a
    // new program is refused, and the old one stays.
    EXPECT_EQ(refusalOf(disk, program("Other", {1})),
              "not a Hu-BASIC disk: its FAT does not start with 0x01 0x8F");
}

}  // namespace
