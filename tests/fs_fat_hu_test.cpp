// The FAT12 and Hu-BASIC readers on disks built in code: directories of
// more than a sector, deep and damaged directories, the names a listing
// shows, the numbers an entry gives, and what detection must not take for
// either family.
#include <d88/fs/families.h>
#include <d88/fs/file_system.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "opened_volume.h"
#include "test_support.h"

namespace {

using d88::fs::FileEntry;
using d88::fs::Volume;

// Every 256-byte stretch starts one higher than the one before, because i * 7 comes back to 0
// modulo 256 and i / 256 goes up by one. With seed 3, bytes 0, 1 and 256 are 3, 10 and 4. Sectors
// read in the wrong order, or one read twice, therefore show up in a comparison.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 256);
    }
    return bytes;
}

TEST(Directories, EveryClusterOfASubdirectoryIsRead) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> clusters;  // the subdirectory's
        // Counted across the whole chain, from 0. At 16 sectors a cluster there are 128 slots in
        // each, so 8 opens the second sector, 127 closes the first cluster and 130 is slot 2 of
        // the second.
        std::int32_t lastSlot;               // of the file in it, 8 a sector
    };
    const Case cases[] = {
        {"second sector", {2}, 8},
        {"last sector of the cluster", {2}, 127},
        {"second cluster", {2, 3}, 130},
    };
    for (const Case& test : cases) {
        HuBasicDisk disk;
        disk.entry(0, 0x80, "Sub", "", 0, 2);
        // An empty directory is all end marks.
        disk.store(test.clusters, Bytes(test.clusters.size() * 16 * 256, 0xFF));
        // The entries go in after the 0xFF fill, which would otherwise overwrite them.
        disk.entry(0, 0x01, "First", "Bin", 1, 10, 2);
        disk.store({10}, {1});
        // Slots past a cluster's 128 are in the next cluster of the chain.
        const std::int32_t slot = test.lastSlot % 128;
        // Slot 130 gives index 130 / 128 = 1, so cluster 3, and there slot 130 % 128 = 2.
        const std::int32_t cluster = test.clusters[static_cast<std::size_t>(test.lastSlot / 128)];
        // The slots between the two files get 0x00, an unused entry that a walk steps over. Left
        // at 0xFF, slot 1 would be an end mark and "Last" would rightly go unlisted.
        for (std::int32_t s = 1; s < test.lastSlot; ++s) {
            disk.entryBytes(s % 128, test.clusters[static_cast<std::size_t>(s / 128)])[0] = 0x00;
        }
        disk.entry(slot, 0x01, "Last", "Bin", 1, 11, cluster);
        disk.store({11}, {2});
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        EXPECT_EQ((std::vector<std::string>{"Sub", "Sub/First.Bin", "Sub/Last.Bin"}),
                  opened.paths())
            << test.name;
        EXPECT_TRUE(opened.file("Sub")->problems.empty()) << test.name;
        EXPECT_TRUE(opened.volume.findings.empty()) << test.name;
    }
}

// The FAT and start fields of the 2DD and 2HD layouts written byte by
// byte, not through the fixture's own links: 128 entries a FAT sector, the
// low 7 bits of entry n at byte n (or 0x80 + k on a last cluster), the bits
// above at byte 128 + n; a start cluster in 7-bit groups at +0x1E, +0x1F.
TEST(HuBasic, WideFatsAndStartsAreInGroupsOfSevenBits) {
    struct Case {
        HuBasicDisk::Layout layout;
        std::int32_t fatSector;
    };
    // fatSector is the first of the two FAT sectors that the test fills by hand, and it differs
    // between the layouts.
    const Case cases[] = {{HuBasicDisk::k2DD, 14}, {HuBasicDisk::k2HD, 28}};
    for (const Case& test : cases) {
        HuBasicDisk disk(test.layout);
        const std::int32_t clusterBytes = disk.clusterSectors() * 256;
        std::uint8_t* first = disk.flat.sector(test.fatSector);       // clusters 0-127
        std::uint8_t* second = disk.flat.sector(test.fatSector + 1);  // 128 on
        // "Long": 100 -> 130 -> 131 -> 140, 3 sectors used of the last.
        first[100] = 130 & 0x7F;
        first[128 + 100] = 1;
        second[2] = 131 & 0x7F;
        second[128 + 2] = 1;
        second[3] = 140 & 0x7F;
        second[128 + 3] = 1;
        second[12] = 0x82;
        // "Other": 135 alone, 1 sector used.
        second[7] = 0x80;
        // The 700 bytes in the last cluster fill two sectors of 256 and 188 bytes of a third,
        // which matches the 3 sectors that 0x82 stands for.
        const Bytes data = pattern(static_cast<std::size_t>(clusterBytes * 3 + 700), 8);
        const std::int32_t longClusters[] = {100, 130, 131, 140};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t from = i * static_cast<std::size_t>(clusterBytes);
            // Each cluster is filled at its own place on the disk, as the chain jumps from 100 to
            // 130 and from 131 to 140. The minimum stops the last copy at the 700 bytes that are
            // left.
            std::memcpy(disk.flat.sector(longClusters[i] * disk.clusterSectors()),
                        data.data() + from,
                        std::min(data.size() - from, static_cast<std::size_t>(clusterBytes)));
        }
        disk.entry(0, 0x01, "Long", "Bin", static_cast<std::uint16_t>(data.size()), 0);
        // 100 fits in seven bits, so only the low group is set, over the start of 0 passed to
        // entry. "Other" needs both groups: 135 is 1 * 128 + 7.
        disk.entryBytes(0)[0x1E] = 100;
        disk.entry(1, 0x01, "Other", "Bin", 5, 0);
        disk.entryBytes(1)[0x1E] = 135 & 0x7F;
        disk.entryBytes(1)[0x1F] = 135 >> 7;
        std::memcpy(disk.flat.sector(135 * disk.clusterSectors()), "OTHER", 5);

        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.layout << ": " << opened.reason;
        const FileEntry& file = *opened.file("Long.Bin");
        EXPECT_EQ((std::vector<std::int64_t>{100, 130, 131, 140}), file.clusters) << test.layout;
        EXPECT_TRUE(file.problems.empty()) << test.layout;
        Bytes bytes;
        EXPECT_TRUE(d88::fs::readFile(opened.volume, file, &bytes));
        EXPECT_TRUE(bytesEqual(data, bytes)) << test.layout;
        const FileEntry& other = *opened.file("Other.Bin");
        EXPECT_EQ(135, other.firstCluster) << test.layout;
        EXPECT_EQ(std::vector<std::int64_t>{135}, other.clusters) << test.layout;
        // The five clusters are the four of "Long" and the one of "Other". Two more are expected
        // to count as taken whatever the files are.
        EXPECT_EQ(opened.volume.clusters - 2 - 5, opened.volume.freeClusters) << test.layout;
    }
}

// The units as stored, UTF-16LE, in hex as the layer writes it: "b/" is
// 62002f00.
std::string unitsHex(const std::u16string& name) {
    std::string hex;
    // Four hex digits and the terminating zero take 5 of the 8 bytes; a 16-bit unit cannot give
    // more.
    char text[8];
    for (const char16_t unit : name) {
        // The low byte goes first, so the slash, unit 0x002F, comes out as 2f00.
        std::snprintf(text, sizeof text, "%02x%02x", unit & 0xFF, unit >> 8);
        hex += text;
    }
    return hex;
}

TEST(Names, LongNamesShowWhatATerminalWouldActOnEscaped) {
    struct Case {
        std::u16string name;
        std::string shown;
    };
    // Escapes are written for each UTF-8 byte, not for each character: U+0085 is the bytes C2 85
    // and gives two of them, U+202E gives three. The slash is escaped because it separates
    // directories in a path, and the backslash so that a name cannot imitate an escape. The last
    // case shows that other characters outside ASCII stay as they are.
    const Case cases[] = {
        {u"back/slash", "back\\x2Fslash"},
        // Not the same as the name above, though its characters spell it.
        {u"back\\x2Fslash", "back\\x5Cx2Fslash"},
        {u"del\x7F", "del\\x7F"},
        {u"c1\x85", "c1\\xC2\\x85"},
        {u"rtl\u202Eexe.txt", "rtl\\xE2\\x80\\xAEexe.txt"},
        {u"iso\u2067x", "iso\\xE2\\x81\\xA7x"},
        {u"\u00A0\u00E9\u65E5", "\u00A0\u00E9\u65E5"},
    };
    for (const Case& test : cases) {
        Fat12Disk disk(80);
        // longName writes its slots first and returns the slot for the short entry, which has to
        // follow them directly. Both get the same 11 bytes, because the long name's slots carry a
        // checksum of the short name.
        disk.entry(Fat12Disk::kRootSector,
                   disk.longName(Fat12Disk::kRootSector, 0, test.name, "NAME    TXT"),
                   "NAME    TXT", 0x20, 2, 0);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.shown << ": " << opened.reason;
        EXPECT_EQ(std::vector<std::string>{test.shown}, opened.paths());
        ASSERT_EQ(1U, opened.volume.files.size());
        EXPECT_EQ(unitsHex(test.name), opened.volume.files[0].longNameHex) << test.shown;
        // The short name is kept as its 11 stored bytes, with the four padding spaces (20) and no
        // dot.
        EXPECT_EQ("4e414d4520202020545854", opened.volume.files[0].nameHex) << test.shown;
        // Cluster 2 is free: a broken chain, and a message that names it.
        ASSERT_EQ(1U, opened.volume.findings.size()) << test.shown;
        EXPECT_EQ(test.shown + ": the chain meets free cluster 2",
                  opened.volume.findings[0].message);
    }
}

TEST(Fat12, TheVolumeNamesWhatItsTableAndTracksDisagreeOn) {
    struct Case {
        const char* name;
        std::function<void(Fat12Disk&)> change;
        const char* code;
        // A case looks only at findings with its own code, so "" means that this code must not
        // appear at all.
        std::string message;  // "" for none of code
        std::int32_t freeClusters;
    };
    // The 2880 sectors less 1 boot sector, two FAT copies of 9 and 14 root sectors leave 2847
    // clusters of one sector, numbered 2 to 2848.
    const std::int32_t clusters = 2847;
    const Case cases[] = {
        {"copies alike", [](Fat12Disk&) {}, "fat-copies-differ", "", clusters - 1},
        {"second copy differs", [](Fat12Disk& disk) { disk.flat.sector(10)[40] = 0x12; },
         "fat-copies-differ", "the 2 FAT copies are not the same: copy 1 is used", clusters - 1},
        // The first copy's unreadable sector comes from the second.
        {"each copy used",
         [](Fat12Disk& disk) {
             // Sector 1 opens the first copy and now has a CRC error, so its twin, sector 10, must
             // stand in for it. The difference goes into the second copy's next sector, 11, where
             // the first copy can still be read. Taking sector 11 by mistake would make two free
             // entries look used, 346 and 347, and spoil the free count.
             disk.flat.status[1] = 0xB0;
             disk.flat.sector(11)[8] = 0x34;
         },
         "fat-copies-differ",
         "the 2 FAT copies are not the same: copies 1, 2 are used, each sector from the first "
         "that can be read",
         clusters - 1},
        {"whole disk", [](Fat12Disk&) {}, "bpb-beyond-disk", "", clusters - 1},
        // Cylinders 3 to 79 left out: sectors 108 on, clusters 77 on.
        {"cylinders missing",
         [](Fat12Disk& disk) {
             // cylinders and bytes have to shrink together. Three cylinders of 36 sectors are 108,
             // and cluster 77 would lie at sector 33 + 77 - 2 = 108, the first one gone. Clusters
             // 2 to 76 remain, 75 of them, and the file takes one, which leaves 74 free.
             disk.flat.cylinders = 3;
             disk.flat.bytes.resize(3 * 36 * 512);
         },
         "bpb-beyond-disk",
         "its BPB says 2880 sectors, the disk holds 108: clusters 77 to 2848 lie past its end",
         77 - 2 - 1},
    };
    for (const Case& test : cases) {
        Fat12Disk disk;
        disk.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, 2, 100);
        // The file's one cluster is the 1 taken off each expected free count.
        disk.setFat(2, 0xFFF);
        test.change(disk);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        EXPECT_EQ(test.message.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{test.message},
                  opened.messagesOf(test.code))
            << test.name;
        EXPECT_EQ(test.freeClusters, opened.volume.freeClusters) << test.name;
        // The total follows the BPB and stays at 2847 even on the shortened disk, while the free
        // count leaves out clusters past the disk's end.
        EXPECT_EQ(clusters, opened.volume.clusters) << test.name;
    }
}

TEST(Numbers, EntriesGiveTheirDatesAndAddressesAsStored) {
    struct Case {
        const char* name;
        std::function<FlatDisk()> disk;
        std::string path;
        d88::fs::Timestamp date;
        std::int64_t load;
        std::int64_t exec;
    };
    // Date bytes: year BCD, month << 4 | weekday, day BCD, hour BCD, minute BCD.
    const auto huBasic = [](std::uint8_t year, std::uint16_t load, std::uint16_t exec) {
        HuBasicDisk disk;
        disk.entry(0, 0x01, "Prog", "Bin", 1, 2);
        disk.store({2}, {0xC9});
        std::uint8_t* entry = disk.entryBytes(0);
        // After the year come month 7 with weekday 5, day 31, hour 23 and minute 59. There is no
        // byte for seconds, so the expected dates have 0 there.
        const std::uint8_t date[5] = {year, 0x75, 0x31, 0x23, 0x59};
        std::memcpy(entry + 0x18, date, sizeof date);
        // Both addresses are stored low byte first, load at 0x14 and exec at 0x16: 0x1234 becomes
        // 0x34, 0x12.
        entry[0x14] = static_cast<std::uint8_t>(load & 0xFF);
        entry[0x15] = static_cast<std::uint8_t>(load >> 8);
        entry[0x16] = static_cast<std::uint8_t>(exec & 0xFF);
        entry[0x17] = static_cast<std::uint8_t>(exec >> 8);
        return disk.flat;
    };
    // Time: hour << 11 | minute << 5 | seconds / 2; date: years from 1980 << 9 | month << 5 | day.
    const auto fat = [](std::uint16_t time, std::uint16_t date) {
        Fat12Disk disk;
        disk.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, 2, 1);
        disk.setFat(2, 0xFFF);
        // The file is in slot 0, so its entry starts where the root's first sector does.
        std::uint8_t* entry = disk.flat.sector(Fat12Disk::kRootSector);
        entry[0x16] = static_cast<std::uint8_t>(time & 0xFF);
        entry[0x17] = static_cast<std::uint8_t>(time >> 8);
        entry[0x18] = static_cast<std::uint8_t>(date & 0xFF);
        entry[0x19] = static_cast<std::uint8_t>(date >> 8);
        return disk.flat;
    };
    // The year's two digits turn over between 79 and 80: 0x79 is 2079 and 0x80 is 1980. An address
    // of 0x0000 is a value like any other and must come back as 0, while FAT entries, which hold
    // no addresses, give -1. FAT seconds are doubled, so a stored 29 reads as 58 and a stored 1 as
    // 2.
    const Case cases[] = {
        {"Hu-BASIC 79 is 2079",
         [&] { return huBasic(0x79, 0x0000, 0x1234); },
         "Prog.Bin",
         {2079, 7, 31, 23, 59, 0},
         0x0000,
         0x1234},
        {"Hu-BASIC 00 is 2000",
         [&] { return huBasic(0x00, 0xC000, 0xC003); },
         "Prog.Bin",
         {2000, 7, 31, 23, 59, 0},
         0xC000,
         0xC003},
        {"Hu-BASIC 80 is 1980",
         [&] { return huBasic(0x80, 0x8000, 0x0000); },
         "Prog.Bin",
         {1980, 7, 31, 23, 59, 0},
         0x8000,
         0x0000},
        {"FAT seconds in two-second units",
         [&] { return fat(13 << 11 | 45 << 5 | 29, (2001 - 1980) << 9 | 7 << 5 | 15); },
         "FILE.BIN",
         {2001, 7, 15, 13, 45, 58},
         -1,
         -1},
        {"FAT odd second",
         [&] { return fat(0 << 11 | 0 << 5 | 1, 0 << 9 | 1 << 5 | 1); },
         "FILE.BIN",
         {1980, 1, 1, 0, 0, 2},
         -1,
         -1},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk());
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        const FileEntry* file = opened.file(test.path);
        ASSERT_NE(nullptr, file) << test.name;
        ASSERT_TRUE(file->hasDate) << test.name;
        const d88::fs::Timestamp& date = file->date;
        // Comparing the date as one vector makes a failure print all six numbers side by side.
        EXPECT_EQ((std::vector<std::int32_t>{test.date.year, test.date.month, test.date.day,
                                             test.date.hour, test.date.minute, test.date.second}),
                  (std::vector<std::int32_t>{date.year, date.month, date.day, date.hour,
                                             date.minute, date.second}))
            << test.name;
        EXPECT_EQ(test.load, file->load) << test.name;
        EXPECT_EQ(test.exec, file->exec) << test.name;
    }
}

TEST(Text, OnlyTextTypedFilesAreTextAndTheirSizeFieldCounts) {
    struct Case {
        const char* name;
        std::uint8_t attribute;
        std::uint16_t sizeField;
        std::int64_t size;
        const char* rule;
        bool text;
    };
    // The data: "AB", the end mark, then "CDEFG".
    const Bytes data = {'A', 'B', 0x1A, 'C', 'D', 'E', 'F', 'G'};
    // Bit 0x04 marks ASCII, and it makes a file text only without the binary bit 0x01; the
    // read-only bit 0x40 changes nothing. A size field of 0 on a text file sends the reader to the
    // end mark, which counts towards the size: A, B and 0x1A make 3. A field of 6 is taken as it
    // stands, although the mark comes earlier.
    const Case cases[] = {
        {"ASCII without a size", 0x04, 0, 3, "end-marker", true},
        {"ASCII with a size", 0x04, 6, 6, "size-field", true},
        {"ASCII read-only with a size", 0x44, 7, 7, "size-field", true},
        {"binary", 0x01, 8, 8, "size-field", false},
        {"BASIC", 0x02, 5, 5, "size-field", false},
        {"binary and ASCII", 0x05, 8, 8, "size-field", false},
    };
    for (const Case& test : cases) {
        HuBasicDisk disk;
        disk.entry(0, test.attribute, "File", "", test.sizeField, 2);
        disk.store({2}, data);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        const FileEntry& file = *opened.file("File");
        EXPECT_EQ(test.size, file.size) << test.name;
        EXPECT_STREQ(test.rule, file.sizeRule) << test.name;
        EXPECT_EQ(test.text, file.isText) << test.name;
    }
    // FAT keeps no type: no file of it is text.
    Fat12Disk fat;
    // The same bytes, end mark included, under a TXT extension: neither the name nor the content
    // may make it text.
    fat.entry(Fat12Disk::kRootSector, 0, "READ    TXT", 0x20, 2, 8);
    fat.setFat(2, 0xFFF);
    std::memcpy(fat.flat.sector(Fat12Disk::sectorOf(2)), data.data(), data.size());
    OpenedVolume opened(fat.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_FALSE(opened.file("READ.TXT")->isText);
}

TEST(Edges, NamesRootsChainEndsAndTheDisksEdge) {
    struct Case {
        const char* name;
        std::function<FlatDisk()> disk;
        std::vector<std::string> paths;
        Bytes whole;  // what the first file holds, when it is to be read
        // Cases that leave this out do not check the variant.
        const char* variant = nullptr;
    };
    const Bytes sector = pattern(512, 3);
    // Builds a file of two neighbouring clusters, cluster and cluster + 1, with last as the value
    // that ends the chain. At 512 bytes each they hold 512 and 488 of the 1000 bytes, and one copy
    // can fill both because they adjoin on the disk. Starting at 2847, the file ends in cluster
    // 2848, which is sector 2879, the disk's last.
    const auto fatFile = [&](std::uint16_t cluster, std::uint16_t last) {
        Fat12Disk disk;
        disk.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, cluster, 1000);
        disk.setFat(cluster, static_cast<std::uint16_t>(cluster + 1));
        disk.setFat(cluster + 1, last);
        const Bytes data = pattern(1000, 4);
        std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(cluster)), data.data(), data.size());
        return disk.flat;
    };
    const Case cases[] = {
        // 0xE5 is a Shift-JIS lead byte: with the next it is one character.
        {"first byte 0x05 stands for 0xE5",
         [] {
             Fat12Disk disk;
             // The name is split into two literals because A and B are hex digits: in one literal
             // the escape \x82 would run on into them.
             disk.entry(Fat12Disk::kRootSector, 0,
                        "\x05\x82"
                        "AB    TXT",
                        0x20, 0, 0);
             return disk.flat;
         },
         {"\u86EFAB.TXT"},
         {}},
        // 20 entries take two sectors of 16: the last 12 slots are not the
        // root's, and the data starts right after it, at sector 21.
        {"root of 20 entries",
         [&] {
             Fat12Disk disk;
             // Offset 0x11 is the low byte of the BPB's count of root entries.
             disk.flat.sector(0)[0x11] = 20;
             // Slots 0 to 18 hold deleted entries, marked by 0xE5, which a walk passes over
             // without stopping. The file in slot 19 is then the last the root can hold.
             for (std::int32_t slot = 0; slot < 19; ++slot) {
                 disk.entry(Fat12Disk::kRootSector, slot, "\xE5ONE    TXT", 0x20, 0, 0);
             }
             disk.entry(Fat12Disk::kRootSector, 19, "LAST    TXT", 0x20, 2, 512);
             // Slot 20 lies in the same sector as slot 19 but past the root's count, so a reader
             // that took whole sectors would list this file too.
             disk.entry(Fat12Disk::kRootSector, 20, "BEYOND  TXT", 0x20, 3, 512);
             disk.setFat(2, 0xFFF);
             disk.setFat(3, 0xFFF);
             // The sector is given as a number because sectorOf knows nothing of the shortened
             // root: it would put cluster 2 at sector 33, not 19 + 2 = 21.
             std::memcpy(disk.flat.sector(21), sector.data(), sector.size());
             return disk.flat;
         },
         {"LAST.TXT"},
         sector},
        {"chain ends at 0xFF8", [&] { return fatFile(2, 0xFF8); }, {"FILE.BIN"}, pattern(1000, 4)},
        {"chain ends at 0xFFC", [&] { return fatFile(2, 0xFFC); }, {"FILE.BIN"}, pattern(1000, 4)},
        {"chain ends at 0xFFF", [&] { return fatFile(2, 0xFFF); }, {"FILE.BIN"}, pattern(1000, 4)},
        {"FAT file in the disk's last sector",
         [&] { return fatFile(2847, 0xFFF); },
         {"FILE.BIN"},
         pattern(1000, 4)},
        {"Hu-BASIC file in the disk's last cluster",
         [] {
             // 40 cylinders of two sides are 80 tracks of 16 sectors, one cluster each, so 79 is
             // the highest cluster. The file fills it to its last byte.
             HuBasicDisk disk;
             disk.entry(0, 0x01, "Last", "Bin", 16 * 256, 79);
             disk.store({79}, pattern(16 * 256, 5));
             return disk.flat;
         },
         {"Last.Bin"},
         pattern(16 * 256, 5),
         "2D"},
        // Imaged two cylinders past its 40, as a drive can step.
        {"2D imaged with 42 cylinders",
         [] {
             HuBasicDisk disk;
             disk.entry(0, 0x01, "Prog", "Bin", 300, 2);
             disk.store({2}, pattern(300, 6));
             // The extra cylinders are filled with 0xE5, and the disk must still be named 2D with
             // its file intact.
             disk.flat.cylinders = 42;
             disk.flat.bytes.resize(42 * 2 * 16 * 256, 0xE5);
             return disk.flat;
         },
         {"Prog.Bin"},
         pattern(300, 6),
         "2D"},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk());
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        EXPECT_EQ(test.paths, opened.paths()) << test.name;
        if (test.variant != nullptr) {
            EXPECT_EQ(test.variant, opened.volume.variant) << test.name;
        }
        // Cases with no expected content test the listing alone.
        if (test.whole.empty() || opened.volume.files.empty()) {
            continue;
        }
        const FileEntry& file = opened.volume.files[0];
        // The message is built only when the check fails, so problems[0] is not touched on an
        // empty list.
        EXPECT_TRUE(file.problems.empty()) << test.name << ": " << file.problems[0].message;
        EXPECT_TRUE(file.damaged.empty()) << test.name;
        Bytes bytes;
        EXPECT_TRUE(d88::fs::readFile(opened.volume, file, &bytes)) << test.name;
        EXPECT_TRUE(bytesEqual(test.whole, bytes)) << test.name;
    }
}

// In each case the file sits in the first slot of a directory's second sector, and the first
// sector is made unreadable. The file is found only if the walk neither stops there nor takes the
// sector for the directory's end, and the loss must be reported once, with its place.
TEST(Directories, AWalkGoesOnPastAnUnreadableSector) {
    struct Case {
        const char* name;
        std::function<FlatDisk()> disk;
        std::vector<std::string> paths;
        std::string message;  // of the one directory-unreadable finding
    };
    const Case cases[] = {
        {"FAT root",
         [] {
             Fat12Disk disk;
             // With 16 entries a sector, slot 16 opens sector 20. The bad sector, 19, is the
             // second on side 1 at 18 sectors a side, hence H1 R2.
             disk.entry(Fat12Disk::kRootSector, 16, "AFTER   TXT", 0x20, 0, 0);
             disk.flat.status[Fat12Disk::kRootSector] = 0xB0;
             return disk.flat;
         },
         {"AFTER.TXT"},
         "directory sector C0 H1 R2: data CRC error"},
        {"FAT subdirectory",
         [] {
             Fat12Disk disk;
             disk.entry(Fat12Disk::kRootSector, 0, "SUB        ", 0x10, 5, 0);
             // The subdirectory needs a second cluster, since a cluster here is one sector. Slot
             // 16 counted from cluster 5 falls at the start of cluster 6, and sector 36, that of
             // cluster 5, is the first of cylinder 1.
             disk.setFat(5, 6);
             disk.setFat(6, 0xFFF);
             disk.entry(Fat12Disk::sectorOf(5), 16, "INNER   TXT", 0x20, 0, 0);
             // This sector is absent rather than read with an error, and the message has to tell
             // the two apart.
             disk.flat.missing[Fat12Disk::sectorOf(5)] = true;
             return disk.flat;
         },
         {"SUB", "SUB/INNER.TXT"},
         "directory sector C1 H0 R1: missing"},
        {"Hu-BASIC root",
         [] {
             HuBasicDisk disk;
             // At 8 entries a sector, slot 8 opens the root's second sector, 17. The root starts
             // at sector 16, the first of side 1.
             disk.entry(8, 0x01, "After", "Bin", 1, 2);
             disk.store({2}, {1});
             disk.flat.status[16] = 0xB0;
             return disk.flat;
         },
         {"After.Bin"},
         "directory sector C0 H1 R1: data CRC error"},
        {"Hu-BASIC subdirectory",
         [] {
             HuBasicDisk disk;
             disk.entry(0, 0x80, "Sub", "", 0, 2);
             disk.store({2}, Bytes(16 * 256, 0xFF));
             // The last argument puts the entry in cluster 2, the subdirectory, instead of the
             // root. That cluster starts at sector 32, which is C1 H0 R1, and slot 8 falls in
             // sector 33.
             disk.entry(8, 0x01, "After", "Bin", 1, 3, 2);
             disk.store({3}, {1});
             disk.flat.status[32] = 0xB0;
             return disk.flat;
         },
         {"Sub", "Sub/After.Bin"},
         "directory sector C1 H0 R1: data CRC error"},
        {"flat directory (N88-BASIC)",
         [] {
             N88BasicDisk disk;
             // This directory has 16 entries a sector, so slot 16 is again the first of the second
             // sector.
             disk.entry(16, "AFTER", "BIN", 0x01, 2);
             disk.setFat(2, 0xC1);
             disk.flat.status[disk.systemSector()] = 0xB0;
             return disk.flat;
         },
         {"AFTER.BIN"},
         "directory sector C18 H1 R1: data CRC error"},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk());
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        EXPECT_EQ(test.paths, opened.paths()) << test.name;
        // Comparing the whole list also fails if the same sector is reported twice.
        EXPECT_EQ(std::vector<std::string>{test.message}, opened.messagesOf("directory-unreadable"))
            << test.name;
    }
}

TEST(Detection, ADiskThatFailsOneConditionIsNotTheFamily) {
    struct Case {
        const char* name;
        const char* family;
        std::function<FlatDisk()> disk;
        // detected is for an opening with no family given, forcedOpens for one where the case's
        // family is asked for by name. A disk can fail the first and still pass the second.
        bool detected;
        bool forcedOpens;
    };
    // Returns the fixture and not its flat disk, so that a case can damage a disk that is
    // otherwise good.
    const auto huBasic = [] {
        HuBasicDisk disk;
        disk.entry(0, 0x01, "Prog", "Bin", 1, 2);
        disk.store({2}, {1});
        return disk;
    };
    const auto fat = [] {
        Fat12Disk disk;
        disk.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, 2, 1);
        disk.setFat(2, 0xFFF);
        return disk;
    };
    const Case cases[] = {
        {"Hu-BASIC", "hu-basic", [&] { return huBasic().flat; }, true, true},
        {"Hu-BASIC without 0x8F", "hu-basic",
         [&] {
             HuBasicDisk disk = huBasic();
             // Byte 1 of the first FAT sector is the mark that the case is named for. Without it
             // the disk is refused even when the family is asked for.
             disk.flat.sector(14)[1] = 0x00;
             return disk.flat;
         },
         false, false},
        {"FAT12", "fat12", [&] { return fat().flat; }, true, true},
        // Below 0xF0 in the BPB and in the FAT alike.
        {"FAT12 with media 0xE0", "fat12",
         [&] {
             Fat12Disk disk = fat();
             // Both places change together. With the BPB alone at 0xE0, the disk could be refused
             // for a mismatch with the FAT, and the lower limit would go untested.
             disk.flat.sector(0)[0x15] = 0xE0;
             disk.setFat(0, 0xFE0);
             return disk.flat;
         },
         false, false},
        // 2880 sectors are 72 cylinders of 20 sectors a side too, but the
        // disk's tracks hold 18.
        {"FAT12 with 20 sectors a track", "fat12",
         [&] {
             Fat12Disk disk = fat();
             // Offset 0x18 is the BPB's sectors per track. 72 * 2 * 20 is 2880, so the BPB agrees
             // with itself and only the comparison with the real tracks can rule the disk out.
             // That is enough to stop detection but not a forced opening.
             disk.flat.sector(0)[0x18] = 20;
             return disk.flat;
         },
         false, true},
    };
    for (const Case& test : cases) {
        const FlatDisk flat = test.disk();
        OpenedVolume detected(flat);
        // A disk that opens as some other family counts as not detected, so opened alone would not
        // do. The family is looked at only after a successful opening.
        const bool named = detected.opened && detected.volume.family == std::string(test.family);
        EXPECT_EQ(test.detected, named) << test.name << ": " << detected.reason;
        // Detection is also asked directly, on the same image, and has to agree with what opening
        // found. It may return null, hence the test before the comparison; the std::string makes
        // that one of text and not of pointers.
        const char* family = d88::fs::detectFamily(detected.image);
        EXPECT_EQ(test.detected, family != nullptr && family == std::string(test.family))
            << test.name;
        OpenedVolume forced(flat, test.family);
        EXPECT_EQ(test.forcedOpens, forced.opened) << test.name << ": " << forced.reason;
    }
}

}  // namespace
