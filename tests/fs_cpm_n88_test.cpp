// CP/M, N88-BASIC and F-BASIC on disks built in code: the CP/M format a
// caller names, user areas and extents, blocks listed twice, which N88 FAT
// copy is believed, what is text, sector reasons, and detection's near misses.
#include <d88/check.h>
#include <d88/fs/file_system.h>
#include <d88/fs/volume_check.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "fs_fixtures.h"
#include "opened_volume.h"
#include "test_support.h"

namespace {

using d88::fs::FileEntry;

// The step of 5 alone repeats after 256 bytes, which would make each 256-byte sector of a file
// alike. The i / 251 term shifts them: with seed 1, byte 0 is 1 and byte 256 is 2, so sectors read
// in the wrong order do not compare equal.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 5 + i / 251);
    }
    return bytes;
}

// The messages of the check's errors of one code.
std::vector<std::string> checkMessagesOf(const d88::fs::Volume& volume, const char* code) {
    std::vector<std::string> messages;
    for (const d88::Finding& finding : d88::fs::checkVolume(volume)) {
        // The code is a C string; making the other side a std::string compares the text and not
        // the pointers.
        if (finding.code == std::string(code)) {
            EXPECT_EQ(d88::Severity::kError, finding.severity) << code;
            messages.push_back(finding.message);
        }
    }
    return messages;
}

// A CP/M disk whose only file is in directory entry 64: in the second
// directory block of pc88-2d, past the end of x1turbo-2d's.
TEST(Cpm, TheFormatACallerNamesIsTheOneRead) {
    // A directory entry takes 32 bytes, so a 2048-byte block holds entries 0 to 63, and entry 64
    // is the first of the second block. The one disk thus shows a file or none, depending on the
    // format used to read it.
    CpmDisk disk;
    disk.entry(64, 0, "LATE    TXT", 0, 16, {2});
    disk.store({2}, pattern(2048, 1));
    struct Case {
        const char* family;
        const char* format;
        bool opened;
        const char* variant;
        std::vector<std::string> paths;
    };
    // The x1turbo-2d rows open without error but list nothing, and the row with no format shows
    // which one detection picks for this disk. The last two rows must be refused: a CP/M format
    // that is not known, and a known one given to another family.
    const Case cases[] = {
        {"cpm", "pc88-2d", true, "pc88-2d", {"LATE.TXT"}},
        {"cpm", "x1turbo-2d", true, "x1turbo-2d", {}},
        {"cpm", nullptr, true, "x1turbo-2d", {}},
        {"cpm", "pc99-2d", false, "", {}},
        {"hu-basic", "pc88-2d", false, "", {}},
    };
    for (const Case& test : cases) {
        const std::string name =
            std::string(test.family) + " " + (test.format != nullptr ? test.format : "-");
        OpenedVolume opened(disk.flat, test.family, test.format);
        ASSERT_EQ(test.opened, opened.opened) << name << ": " << opened.reason;
        // A refused volume needs a reason; its variant and paths are not looked at.
        if (!test.opened) {
            EXPECT_FALSE(opened.reason.empty()) << name;
            continue;
        }
        EXPECT_EQ(test.variant, opened.volume.variant) << name;
        EXPECT_EQ(test.paths, opened.paths()) << name;
    }
    // Listing the name proves the directory was read; reading the bytes proves that block numbers
    // lead to the right sectors in this format as well.
    OpenedVolume named(disk.flat, "cpm", "pc88-2d");
    EXPECT_TRUE(bytesEqual(pattern(2048, 1), named.bytesOf("LATE.TXT")));
}

// Users 16 to 31 are files as users 0 to 15 are, the same name in two
// users is two files, and extents are joined by their number wherever
// they stand in the directory.
TEST(Cpm, UserAreasAndExtentsInAnyOrder) {
    CpmDisk disk;
    // 40 KiB in three entries of 2 KiB blocks (two logical extents each),
    // written last extent first.
    const Bytes big = pattern(40000, 2);
    // The 16 blocks of entry 1 hold 32768 bytes, or 256 records of 128. The 7232 bytes left need
    // 57 records in four blocks, which is this entry. Its extent number is the higher one, so
    // joining the two in directory order would put the end of the file first.
    disk.entry(0, 16, "BIG     BIN", 2, 57, {21, 22, 23, 24});
    disk.entry(1, 16, "BIG     BIN", 1, 128,
               {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    disk.store({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, big);
    disk.entry(2, 0, "SAME    TXT", 0, 1, {2});
    disk.store({2}, pattern(128, 3));
    disk.entry(3, 31, "SAME    TXT", 0, 2, {3});
    disk.store({3}, pattern(256, 4));
    disk.entry(4, 15, "MID     TXT", 0, 1, {4});
    // User 0xE5 marks a deleted entry. The file must stay out of the listing, its block 30 must
    // still count as free, and the check must offer it as recoverable.
    disk.entry(5, 0xE5, "GONE    TXT", 0, 1, {30});
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_STREQ("cpm", opened.volume.family);
    // Files come in the order in which their first entry stands in the directory, and BIG.BIN once
    // for its two entries. User 0 has no prefix.
    EXPECT_EQ((std::vector<std::string>{"16:BIG.BIN", "SAME.TXT", "31:SAME.TXT", "15:MID.TXT"}),
              opened.paths());
    // CP/M counts a length in records of 128 bytes: 256 + 57 records give 40064, 64 more than the
    // 40000 stored.
    EXPECT_EQ(40064, opened.file("16:BIG.BIN")->size);
    Bytes read = opened.bytesOf("16:BIG.BIN");
    ASSERT_EQ(40064U, read.size());
    // The 64 bytes that fill up the last record are not part of the pattern and are cut off before
    // comparing.
    read.resize(big.size());
    EXPECT_TRUE(bytesEqual(big, read));
    EXPECT_TRUE(bytesEqual(pattern(128, 3), opened.bytesOf("SAME.TXT")));
    EXPECT_TRUE(bytesEqual(pattern(256, 4), opened.bytesOf("31:SAME.TXT")));
    // The whole list of codes is compared, so a false cross-link between the two SAME.TXT or
    // between the extents of BIG.BIN would fail here.
    std::vector<std::string> codes;
    for (const d88::Finding& finding : d88::fs::checkVolume(opened.volume)) {
        codes.emplace_back(finding.code);
    }
    EXPECT_EQ(std::vector<std::string>{"deleted-file-recoverable"}, codes);
    // The directory's block is no file's and not free either.
    EXPECT_EQ(152 - 1 - 20 - 3, opened.volume.freeClusters);
}

TEST(Cpm, BlocksListedTwiceAreCrossLinked) {
    struct Case {
        const char* name;
        std::function<void(CpmDisk&)> change;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"a file listing a block twice",
         [](CpmDisk& disk) {
             // 48 records fill three blocks of 16 records, so the length agrees with the list and
             // the repeated block is the fault under test.
             disk.entry(0, 0, "TWICE   COM", 0, 48, {2, 3, 2});
         },
         {"TWICE.COM lists 1 cluster more than once: 2"}},
        {"across its extents, three times",
         [](CpmDisk& disk) {
             disk.entry(0, 0, "TWICE   COM", 1, 16,
                        {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
             // Block 9 is in the first entry's list already and twice in this one. The message
             // counts blocks and not mentions, so three mentions are still 1 cluster.
             disk.entry(1, 0, "TWICE   COM", 2, 32, {9, 9});
         },
         {"TWICE.COM lists 1 cluster more than once: 9"}},
        {"two files sharing one",
         [](CpmDisk& disk) {
             disk.entry(0, 0, "ONE     COM", 0, 16, {2});
             // Block 2 is first in one file's list and second in the other's: sharing does not
             // depend on the place in the list.
             disk.entry(1, 0, "TWO     COM", 0, 32, {3, 2});
         },
         {"ONE.COM and TWO.COM share 1 cluster: 2"}},
        {"one name in two users",
         [](CpmDisk& disk) {
             // The same name under users 0 and 20 makes two files, so the shared block is reported
             // between them, and the user prefix tells them apart in the message.
             disk.entry(0, 0, "ONE     COM", 0, 16, {2});
             disk.entry(1, 20, "ONE     COM", 0, 16, {2});
         },
         {"ONE.COM and 20:ONE.COM share 1 cluster: 2"}},
        {"one name in two users on blocks of their own",
         [](CpmDisk& disk) {
             // The counterpart of the case before: the same two names with separate blocks must
             // give no message, so the name alone is not what links them.
             disk.entry(0, 0, "ONE     COM", 0, 16, {2});
             disk.entry(1, 20, "ONE     COM", 0, 16, {3});
         },
         {}},
    };
    for (const Case& test : cases) {
        CpmDisk disk;
        test.change(disk);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        EXPECT_EQ(test.messages, checkMessagesOf(opened.volume, "cross-linked")) << test.name;
    }
}

// Copies 1 to 3 of the FAT: the one that differs loses wherever it stands.
TEST(N88Basic, TwoFatCopiesThatAgreeWin) {
    // The copy that differs is tried in each of the three places, so that a reader which just
    // trusts the first or the last copy fails.
    for (const std::int32_t odd : {0, 1, 2}) {
        N88BasicDisk disk;
        disk.entry(0, "PROG", "BAS", 0x80, 1);
        disk.store({1}, pattern(256, 5));
        // The odd copy, consistent too, gives the file three sectors.
        disk.flat.sector(disk.fatSector(odd))[1] = 0xC3;
        // Messages count copies from 1. If the first copy is odd, copies 2 and 3 agree and 2 is
        // used; otherwise copy 1 is one of the agreeing pair.
        const std::string used = odd == 0 ? "2" : "1";
        // The cast gives both items of the list one type, without which the loop would not
        // compile. The null family leaves the choice to detection; the named one must settle the
        // FAT copies in the same way.
        for (const char* family : {static_cast<const char*>(nullptr), "n88-basic"}) {
            const std::string name =
                "copy " + std::to_string(odd + 1) + (family != nullptr ? " forced" : "");
            OpenedVolume opened(disk.flat, family);
            ASSERT_TRUE(opened.opened) << name << ": " << opened.reason;
            EXPECT_STREQ("n88-basic", opened.volume.family) << name;
            ASSERT_NE(nullptr, opened.file("PROG.BAS")) << name;
            // One sector is what the two agreeing copies say; three would mean that the odd copy
            // was believed.
            EXPECT_EQ(1U, opened.file("PROG.BAS")->sectors.size()) << name;
            // This has to stop the test on failure, as the lines below index the first finding.
            ASSERT_EQ(1U, opened.volume.findings.size()) << name;
            EXPECT_STREQ("fat-copies-differ", opened.volume.findings[0].code);
            EXPECT_EQ("the three FAT copies are not the same: copy " + used + " is used",
                      opened.volume.findings[0].message)
                << name;
        }
    }
}

// Only a file of an ASCII type ends at its first 0x1A.
TEST(N88Basic, OnlyAsciiFilesAreTextAndEndAtTheMark) {
    struct Case {
        std::uint8_t attribute;
        bool text;
        std::int64_t size;
    };
    // The mark stands at offset 100 and is counted in the size, hence 101. The other types keep
    // the full 512 bytes although they hold the same mark.
    const Case cases[] = {
        {0x00, true, 101},   // ASCII
        {0x10, true, 101},   // ASCII, read-only
        {0x01, false, 512},  // machine code
        {0x11, false, 512},  // machine code, read-only
        {0x80, false, 512},  // tokenised BASIC
    };
    for (const Case& test : cases) {
        N88BasicDisk disk;
        Bytes data = pattern(512, 6);
        // The pattern has 0x1A bytes of its own: with seed 6, byte 4 is 6 + 20 = 26. They are
        // cleared first, or a text file would end after 5 bytes and not at the mark set below.
        std::replace(data.begin(), data.end(), std::uint8_t{0x1A}, std::uint8_t{0x00});
        data[100] = 0x1A;
        disk.entry(0, "FILE", "", test.attribute, 2);
        disk.store({2}, data);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << opened.reason;
        const FileEntry& file = *opened.file("FILE");
        EXPECT_EQ(test.text, file.isText) << int{test.attribute};
        EXPECT_EQ(test.size, file.size) << int{test.attribute};
        Bytes read = opened.bytesOf("FILE");
        // The expected bytes are cut to the expected size, so for text the comparison runs up to
        // the mark and includes it.
        data.resize(static_cast<std::size_t>(test.size));
        EXPECT_TRUE(bytesEqual(data, read)) << int{test.attribute};
    }
}

// The header's load address and the trailer's execution address, each
// where it stands, 0x0000 kept as an address.
TEST(FBasic, MachineCodeAddressesAreThoseStored) {
    struct Case {
        std::uint16_t load;
        std::uint16_t exec;
    };
    for (const Case& test : {Case{0x0000, 0x1234}, Case{0xC000, 0x0000}, Case{0x1234, 0x5678}}) {
        FBasicDisk disk;
        // The header is 0x00, the length 0x0010 and the load address, high byte first: 0xC000 is
        // stored as 0xC0, 0x00. The length must equal that of the body below, because the trailer
        // is found right after it.
        Bytes program = {0x00, 0x00, 0x10, static_cast<std::uint8_t>(test.load >> 8),
                         static_cast<std::uint8_t>(test.load & 0xFF)};
        const Bytes body = pattern(0x10, 7);
        program.insert(program.end(), body.begin(), body.end());
        program.insert(program.end(), {0xFF, 0x00, 0x00, static_cast<std::uint8_t>(test.exec >> 8),
                                       static_cast<std::uint8_t>(test.exec & 0xFF)});
        disk.entry(0, "GAME", 0x02, false, 3);
        disk.store({3}, program);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << opened.reason;
        const FileEntry& game = *opened.file("GAME");
        EXPECT_EQ(test.load, game.load);
        EXPECT_EQ(test.exec, game.exec);
        // Five bytes of header, 16 of body and five of trailer make 26: the size ends with the
        // trailer and is not rounded up to a sector.
        EXPECT_EQ(static_cast<std::int64_t>(program.size()), game.size);
    }
}

// What a sector's record says, in a listing's words: each FDC status of the
// D88 table by its name, a record of another size by its own.
TEST(LogicalDisk, EachRecordGivesItsOwnReason) {
    struct Case {
        std::uint8_t status;
        std::int32_t dataSize;  // -1: the sector's
        const char* reason;
    };
    const Case cases[] = {
        {0x00, -1, ""},
        {0x10, -1, "deleted"},
        {0xA0, -1, "ID CRC error"},
        {0xB0, -1, "data CRC error"},
        {0xE0, -1, "no address mark"},
        {0xF0, -1, "no data mark"},
        {0x55, -1, "status 0x55"},
        {0x00, 128, "record of 128 bytes"},
        {0x00, 512, "record of 512 bytes"},
    };
    // Case i becomes record i + 1 of the track, as records count from 1 and logical sectors from
    // 0. Reordering the table is therefore harmless, but it must stay below the 16 sectors of the
    // geometry used further down.
    std::vector<SectorRecord> records;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::int32_t size = cases[i].dataSize < 0 ? 256 : cases[i].dataSize;
        // The record's size code stays 1, for 256 bytes, even where 128 or 512 bytes of data
        // follow. It is the length of the data that must give the reason.
        SectorRecord record = sectorRecord(0, 0, static_cast<std::uint8_t>(i + 1), 1,
                                           Bytes(static_cast<std::size_t>(size), 0x11));
        record.status = cases[i].status;
        records.push_back(record);
    }
    DiskBuilder builder;
    builder.track(0, records);
    TempDir directory;
    d88::D88Image image;
    ASSERT_TRUE(image.open(directory.write("disk.d88", builder.bytes()).c_str()));
    ASSERT_TRUE(image.selectDisk(0));
    // The geometry promises 16 sectors while the track has nine records, so logical sector 9 lies
    // within the disk but has no record, and its reason is "missing".
    d88::fs::LogicalDisk disk(image, d88::Geometry{1, 1, 16, 1});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].reason, disk.reasonOf(static_cast<std::int64_t>(i))) << i;
    }
    EXPECT_EQ("missing", disk.reasonOf(static_cast<std::int64_t>(std::size(cases))));
    // The table's names, as the check and the listings give them.
    EXPECT_EQ("no address mark", d88::statusName(d88::kStatusNoAddressMark));
    EXPECT_EQ("no data mark", d88::statusName(d88::kStatusNoDataMark));
}

// Each family's disk, and the same disk failing one condition of its
// detection: named as the family (or given the rule) without the miss, not
// with it.
TEST(Detection, NearMissesAreNotTheFamily) {
    // Makes the test for a family's name, and for its variant if one is given. A disk that did not
    // open counts as not named, so a miss may end in a refusal or in another family.
    const auto family = [](const char* wanted, const char* variant = nullptr) {
        return [wanted, variant](const OpenedVolume& opened) {
            return opened.opened && opened.volume.family == std::string(wanted) &&
                   (variant == nullptr || opened.volume.variant == variant);
        };
    };
    struct Case {
        const char* name;
        // One function builds both disks, so they differ in nothing but the condition that the
        // flag breaks.
        std::function<FlatDisk(bool miss)> disk;
        std::function<bool(const OpenedVolume&)> named;
    };
    const Case cases[] = {
        {"F-BASIC whose ID is \"SYS\"",
         [](bool miss) {
             FBasicDisk disk;
             disk.entry(0, "DATA", 0x01, false, 2);
             disk.store({2}, pattern(300, 8));
             // Three bytes are written at the start of the sector either way; the blanks after the
             // S belong to the ID.
             std::memcpy(disk.flat.sector(2), miss ? "SYS" : "S  ", 3);
             return disk.flat;
         },
         family("f-basic")},
        {"N88-BASIC with three FAT copies that differ",
         [](bool miss) {
             N88BasicDisk disk;
             disk.entry(0, "PROG", "BAS", 0x80, 1);
             disk.store({1}, pattern(256, 9));
             if (miss) {
                 // Copies 2 and 3 are changed to different values, so no two of the three agree
                 // and there is no majority to believe, unlike the disks with one odd copy.
                 disk.flat.sector(disk.fatSector(1))[1] = 0xC2;
                 disk.flat.sector(disk.fatSector(2))[1] = 0xC3;
             }
             return disk.flat;
         },
         family("n88-basic")},
        {"N88-BASIC with the system track's cluster 75 free",
         [](bool miss) {
             N88BasicDisk disk;
             disk.entry(0, "PROG", "BAS", 0x80, 1);
             disk.store({1}, pattern(256, 10));
             if (miss) {
                 // setFat is used here and not a write to one sector, since the copies must go on
                 // agreeing: otherwise the disk could be turned down for its FAT copies and not
                 // for cluster 75.
                 disk.setFat(75, 0xFF);
             }
             return disk.flat;
         },
         family("n88-basic")},
        {"F-BASIC machine code without its leading 0x00",
         [](bool miss) {
             FBasicDisk disk;
             // The rest is well formed: length 4, load address 0x6000, four bytes of body and a
             // trailer with the same address. With a first byte of 0x01 the file may still be
             // listed, but its size must not be taken from the trailer.
             Bytes program = {static_cast<std::uint8_t>(miss ? 0x01 : 0x00),
                              0x00,
                              0x04,
                              0x60,
                              0x00,
                              1,
                              2,
                              3,
                              4,
                              0xFF,
                              0x00,
                              0x00,
                              0x60,
                              0x00};
             disk.entry(0, "GAME", 0x02, false, 3);
             disk.store({3}, program);
             return disk.flat;
         },
         [](const OpenedVolume& opened) {
             // A volume that did not open and a file that is not listed both give null here, which
             // counts as the rule not being applied.
             const FileEntry* game = opened.opened ? opened.file("GAME") : nullptr;
             return game != nullptr && game->sizeRule == std::string("trailer");
         }},
        {"CP/M whose larger directory would cover a file's data",
         [](bool miss) {
             CpmDisk disk;
             // Block 1 holds entries in either case: for pc88-2d a second
             // directory block, or the first file's data.
             disk.entry(64, 0, "SECOND  TXT", 0, 16, {4});
             // Listing block 1 as file data rules out pc88-2d, whose directory would cover that
             // block. With blocks 2 and 3 nothing overlaps, and the entry in block 1 can be read
             // as part of the directory.
             disk.entry(0, 0, "FIRST   TXT", 0, 32,
                        miss ? std::vector<std::uint8_t>{1, 3} : std::vector<std::uint8_t>{2, 3});
             return disk.flat;
         },
         family("cpm", "pc88-2d")},
    };
    for (const Case& test : cases) {
        // The disk without the miss is tried first: if it were not named as wanted, the refusal of
        // the other would prove nothing about the condition.
        OpenedVolume sound(test.disk(false));
        EXPECT_TRUE(test.named(sound)) << test.name << ", without the miss: " << sound.reason;
        OpenedVolume missed(test.disk(true));
        EXPECT_FALSE(test.named(missed)) << test.name;
    }
}

}  // namespace
