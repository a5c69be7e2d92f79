// The file-system layer on disks built in code: Hu-BASIC's entries, chains
// and size rules on each layout, the damage a file carries, detection, and
// the names and texts a host gets.
#include <d88/fs/file_system.h>
#include <d88/fs/volume_check.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "fs_fixtures.h"
#include "opened_volume.h"
#include "test_support.h"

namespace {

using d88::fs::FileEntry;
using d88::fs::Volume;

// Byte j of 256-byte sector k is seed + k + 7j, cut to eight bits, because 256 * 7 leaves no
// remainder. The i / 256 term is what tells neighbouring sectors apart: with seed 1, byte 0 is 1
// and byte 256 is 2. Without it a reader that took one sector twice, or two in the wrong order,
// would still match.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 256);
    }
    return bytes;
}

// Copies the codes out in the order they were recorded, so that a comparison covers both their
// number and their order. They become std::string because the entry holds C strings, which a
// vector would compare by pointer.
std::vector<std::string> codesOf(const FileEntry& file) {
    std::vector<std::string> codes;
    for (const d88::fs::ChainProblem& problem : file.problems) {
        codes.push_back(problem.code);
    }
    return codes;
}

// Slots are written in the order the listing has to keep. A first byte of 0x00 drops an entry,
// 0x80 makes a directory whose contents follow it, and 0xFF ends the list.
TEST(HuBasic, ListsEntriesAsTheDirectoryHoldsThem) {
    HuBasicDisk disk;
    const Bytes program = pattern(300, 1);
    // 4096 bytes fill the sixteen sectors with nothing over, the edge where a count of used
    // sectors could come out as 0, 15 or 17.
    const Bytes whole = pattern(16 * 256, 2);  // exactly one cluster
    disk.entry(0, 0x01, "Game", "Bin", 300, 2);
    disk.store({2}, program);
    disk.entry(1, 0x00, "Gone", "Bin", 10, 3);  // deleted
    disk.entry(2, 0x02, "Whole", "Bas", static_cast<std::uint16_t>(whole.size()), 4);
    disk.store({4}, whole);
    disk.entry(3, 0x01, "Empty", "", 0, 5);
    disk.store({5}, {});
    // Katakana (JIS X 0201) in a name: "ｶﾅ".
    disk.entry(4, 0x41, "\xB6\xC5", "Bin", 1, 6);
    disk.store({6}, {0x42});
    disk.entry(5, 0x80, "Sub", "", 0, 7);
    disk.store({7}, {});
    // Cluster 7 starts at sector 7 * 16 = 112. The 0xFF fill has to come before Inner is written:
    // it puts an end mark in each slot of that sector, and slot 0 is then overwritten.
    std::memset(disk.flat.sector(7 * 16), 0xFF, 256);
    // The last argument is the cluster of the directory that gets the entry. Here that is Sub's
    // cluster 7, while Inner's own data is in cluster 8.
    disk.entry(0, 0x04, "Inner", "Txt", 0, 8, 7);
    disk.store({8}, Bytes{'h', 'i', 0x0D, 0x1A, 'x'});
    // The end mark hides what follows it.
    disk.entryBytes(7)[0] = 0xFF;
    disk.entry(8, 0x01, "Hidden", "Bin", 1, 9);

    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_STREQ("hu-basic", opened.volume.family);
    EXPECT_EQ("2D", opened.volume.variant);
    EXPECT_EQ((std::vector<std::string>{"Game.Bin", "Whole.Bas", "Empty", "\uFF76\uFF85.Bin", "Sub",
                                        "Sub/Inner.Txt"}),
              opened.paths());
    // Two clusters are the system's, and six were stored: 2, 4, 5, 6, 7 and 8. Clusters 3 and 9
    // are named by the deleted and the hidden entry but were not stored, so they count as free,
    // which leaves 72.
    EXPECT_EQ(80 - 2 - 6, opened.volume.freeClusters);

    const FileEntry& game = *opened.file("Game.Bin");
    EXPECT_EQ("bin", game.type);
    EXPECT_EQ(300, game.size);
    EXPECT_STREQ("size-field", game.sizeRule);
    EXPECT_EQ(0x3000, game.load);
    EXPECT_EQ(2, game.firstCluster);
    // 300 bytes need two sectors of 256. The other fourteen of the cluster are not listed.
    EXPECT_EQ(2U, game.sectors.size());
    ASSERT_TRUE(game.hasDate);
    EXPECT_EQ(1986, game.date.year);
    EXPECT_EQ(4, game.date.month);
    EXPECT_EQ(12, game.date.hour);
    EXPECT_EQ(34, game.date.minute);
    EXPECT_TRUE(bytesEqual(program, opened.bytesOf("Game.Bin")));
    EXPECT_TRUE(bytesEqual(whole, opened.bytesOf("Whole.Bas")));
    EXPECT_EQ(16U, opened.file("Whole.Bas")->sectors.size());
    EXPECT_TRUE(opened.bytesOf("Empty").empty());
    // Attribute 0x41 is the binary type 0x01 plus the read-only bit 0x40, and the type bit adds no
    // attribute text of its own.
    EXPECT_EQ((std::vector<std::string>{"read-only"}), opened.file("\uFF76\uFF85.Bin")->attributes);
    EXPECT_EQ("dir", opened.file("Sub")->type);
    // The host path keeps its parts apart, so a slash inside a stored name can't be taken for a
    // directory.
    EXPECT_EQ((std::vector<std::string>{"Sub", "Inner.Txt"}),
              opened.file("Sub/Inner.Txt")->hostPath);
    for (const FileEntry& file : opened.volume.files) {
        EXPECT_FALSE(file.isDamaged()) << file.path;
    }
}

// The size field is 0 in both entries, so the length has to come from the stored bytes: up to and
// including the first 0x1A, or else the sectors in use.
TEST(HuBasic, AsciiFilesEndAtTheirFirstEndMark) {
    HuBasicDisk disk;
    Bytes text = pattern(600, 3);
    // The pattern makes 0x1A by itself: with seed 3, byte 113 is 3 + 791 = 794, which is 0x1A in
    // eight bits. Without this step the file would end there, at 114 bytes, and not at the mark
    // set on purpose.
    std::replace(text.begin(), text.end(), std::uint8_t{0x1A}, std::uint8_t{0x20});
    text[400] = 0x1A;
    disk.entry(0, 0x04, "Marked", "Asc", 0, 2);
    disk.store({2}, text);
    Bytes unmarked = pattern(300, 4);
    // Any 256 bytes of the pattern in a row hold 0x1A somewhere, here first at byte 186. Each has
    // to go for the file to count as unmarked.
    std::replace(unmarked.begin(), unmarked.end(), std::uint8_t{0x1A}, std::uint8_t{0x20});
    disk.entry(1, 0x04, "Unmarked", "Asc", 0, 3);
    disk.store({3}, unmarked);

    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    // The mark is at offset 400 and belongs to the file, which makes 401 bytes.
    EXPECT_EQ(401, opened.file("Marked.Asc")->size);
    EXPECT_STREQ("end-marker", opened.file("Marked.Asc")->sizeRule);
    EXPECT_TRUE(bytesEqual(Bytes(text.begin(), text.begin() + 401), opened.bytesOf("Marked.Asc")));
    // No mark: every used sector, so that the file written back is the same.
    EXPECT_EQ(512, opened.file("Unmarked.Asc")->size);
    EXPECT_STREQ("used-sectors", opened.file("Unmarked.Asc")->sizeRule);
    // The missing mark changes the size rule but not the type: the file still counts as text.
    EXPECT_TRUE(opened.file("Unmarked.Asc")->isText);
}

// The clusters are far apart, so the bytes come out right only if the chain is followed through
// the FAT. On the larger layouts that takes numbers that don't fit in seven bits.
TEST(HuBasic, ReadsEachLayoutsFatAndDirectory) {
    for (const auto layout : {HuBasicDisk::k2D, HuBasicDisk::k2DD, HuBasicDisk::k2HD}) {
        // Cluster 79 is the last one of the 80 on a 2D disk, so the upper edge of its range is
        // read too.
        HuBasicDisk disk(layout);
        // Three clusters, the last two past 0x7F where the disk has them.
        const std::vector<std::int32_t> clusters = layout == HuBasicDisk::k2D
                                                       ? std::vector<std::int32_t>{2, 70, 79}
                                                       : std::vector<std::int32_t>{2, 130, 150};
        // Two full clusters and 700 bytes: the rest takes three sectors (512 < 700 <= 768), which
        // is the + 3 in the sector count checked below.
        const Bytes data =
            pattern(static_cast<std::size_t>(disk.clusterSectors()) * 256 * 2 + 700, 5);
        disk.entry(0, 0x01, "Long", "Bin", static_cast<std::uint16_t>(data.size()), 2);
        disk.store(clusters, data);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << layout << ": " << opened.reason;
        EXPECT_EQ(layout == HuBasicDisk::k2D    ? "2D"
                  : layout == HuBasicDisk::k2DD ? "2DD"
                                                : "2HD",
                  opened.volume.variant);
        EXPECT_EQ(static_cast<std::size_t>(disk.clusterSectors() * 2 + 3),
                  opened.file("Long.Bin")->sectors.size());
        EXPECT_TRUE(bytesEqual(data, opened.bytesOf("Long.Bin"))) << layout;
    }
}

// Each case starts from the same sound file in clusters 2 and 3 and changes one thing. The chain
// must stop at the fault, keep what it reached and report one problem, not several.
TEST(HuBasic, BrokenChainsEndAndAreNamed) {
    struct Case {
        const char* name;
        std::function<void(HuBasicDisk&)> damage;
        const char* code;
        std::size_t sectors;  // what the chain still holds
    };
    // 0x7F is 127, beyond the 80 clusters of the disk, and cluster 4 was never stored, so it is
    // free. Byte 0x13 is the high byte of the size: 0x2000 becomes 0x3000, or 12288 bytes against
    // the 8192 in the chain.
    const Case cases[] = {
        {"loop", [](HuBasicDisk& disk) { disk.link(3, 2); }, "chain-loop", 32},
        {"out of range", [](HuBasicDisk& disk) { disk.link(3, 0x7F); }, "chain-out-of-range", 32},
        {"free cluster", [](HuBasicDisk& disk) { disk.link(3, 4); }, "chain-broken", 32},
        {"size beyond", [](HuBasicDisk& disk) { disk.entryBytes(0)[0x13] = 0x30; },
         "size-beyond-chain", 32},
    };
    for (const Case& test : cases) {
        HuBasicDisk disk;
        // 8192 bytes fill both clusters. When the chain loses its end mark, the full 32 sectors
        // still match the size, so no size problem is added to the expected one.
        const Bytes data = pattern(32 * 256, 6);
        disk.entry(0, 0x01, "File", "Bin", static_cast<std::uint16_t>(data.size()), 2);
        disk.store({2, 3}, data);
        // The damage has to come after store, which writes the chain that it overwrites.
        test.damage(disk);
        // The family is named so that the test does not depend on detection accepting a disk with
        // such a FAT.
        OpenedVolume opened(disk.flat, "hu-basic");
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        const FileEntry& file = *opened.file("File.Bin");
        EXPECT_EQ(std::vector<std::string>{test.code}, codesOf(file)) << test.name;
        EXPECT_EQ(test.sectors, file.sectors.size()) << test.name;
        EXPECT_TRUE(file.isDamaged()) << test.name;
        EXPECT_EQ(1U, opened.volume.findings.size()) << test.name;
        // The stored bytes come back whole in each case. A size larger than the chain yields the
        // 8192 bytes that are there, with nothing added to fill it up.
        EXPECT_TRUE(bytesEqual(data, opened.bytesOf("File.Bin"))) << test.name;
    }
}

// First takes the 16 sectors of cluster 2 and 4 of cluster 3. Second starts in cluster 3, so its
// 1024 bytes are First's from offset 4096 on. Sharing must not take the cluster from either of
// them.
TEST(HuBasic, CrossLinkedFilesAreBothRead) {
    HuBasicDisk disk;
    const Bytes data = pattern(20 * 256, 7);
    disk.entry(0, 0x01, "First", "Bin", static_cast<std::uint16_t>(data.size()), 2);
    disk.store({2, 3}, data);
    disk.entry(1, 0x01, "Second", "Bin", 4 * 256, 3);
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_TRUE(bytesEqual(data, opened.bytesOf("First.Bin")));
    EXPECT_TRUE(
        bytesEqual(Bytes(data.begin() + 16 * 256, data.end()), opened.bytesOf("Second.Bin")));
}

// The file is in sectors 32 to 35 of the flat disk. The first is sound, and the others carry three
// kinds of trouble. Lost bytes must turn into zeros in place, so that what follows keeps its
// offset.
TEST(HuBasic, DamagedSectorsAreZerosAndNamed) {
    HuBasicDisk disk;
    const Bytes data = pattern(4 * 256, 8);
    disk.entry(0, 0x01, "File", "Bin", static_cast<std::uint16_t>(data.size()), 2);
    disk.store({2}, data);
    // With 16 sectors a side and two sides, sector 33 is 1 * 32 + 0 * 16 + 1. Records count from
    // 1, hence R2.
    disk.flat.status[33] = 0xB0;  // C1 H0 R2
    disk.flat.status[34] = 0x10;  // deleted data: still read
    disk.flat.missing[35] = true;
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    const FileEntry& file = *opened.file("File.Bin");
    // The list has the deleted sector as well, though its bytes were read. The unread flag is what
    // separates it from the two that were lost, so the count of unread sectors is 2 and not 3.
    ASSERT_EQ(3U, file.damaged.size());
    EXPECT_EQ("C1 H0 R2", d88::fs::addressText(file.damaged[0].address));
    EXPECT_EQ("data CRC error", file.damaged[0].reason);
    EXPECT_TRUE(file.damaged[0].unread);
    EXPECT_EQ("deleted", file.damaged[1].reason);
    EXPECT_FALSE(file.damaged[1].unread);
    EXPECT_EQ("missing", file.damaged[2].reason);
    EXPECT_EQ(2, file.unreadSectors());
    Bytes wanted = data;
    // Sectors 33 and 35 are the file's second and fourth: bytes 256 to 511 and 768 to 1023. The
    // deleted sector between them keeps its data.
    std::fill(wanted.begin() + 256, wanted.begin() + 512, std::uint8_t{0});
    std::fill(wanted.begin() + 768, wanted.end(), std::uint8_t{0});
    EXPECT_TRUE(bytesEqual(wanted, opened.bytesOf("File.Bin")));
}

// A deleted-data mark leaves a file whole; an FDC status without a name
// does not: its bytes are used, but may not be what was written.
TEST(HuBasic, OnlyDoubtfulSectorsMakeAReadFileDamaged) {
    for (const std::uint8_t status : {std::uint8_t{0x10}, std::uint8_t{0x12}}) {
        HuBasicDisk disk;
        const Bytes data = pattern(256, 18);
        disk.entry(0, 0x01, "File", "Bin", 256, 2);
        disk.store({2}, data);
        disk.flat.status[32] = status;
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << opened.reason;
        const FileEntry& file = *opened.file("File.Bin");
        ASSERT_EQ(1U, file.damaged.size());
        EXPECT_FALSE(file.damaged[0].unread);
        // Both statuses put the sector in the list with its bytes read, so neither the list nor
        // the unread flag decides whether the file is damaged. The status does.
        EXPECT_EQ(status == 0x12, file.isDamaged()) << file.damaged[0].reason;
        EXPECT_TRUE(bytesEqual(data, opened.bytesOf("File.Bin")));
    }
}

// Loop's own cluster holds an entry that leads back to it. The inner entry is listed with a
// chain-loop problem and not entered, so there is no Loop/Again/Again and the walk ends.
TEST(HuBasic, ADirectoryThatHoldsItselfIsReadOnce) {
    HuBasicDisk disk;
    disk.entry(0, 0x80, "Loop", "", 0, 2);
    disk.store({2}, {});
    std::memset(disk.flat.sector(32), 0xFF, 256);
    disk.entry(0, 0x80, "Again", "", 0, 2, 2);
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_EQ((std::vector<std::string>{"Loop", "Loop/Again"}), opened.paths());
    EXPECT_EQ(std::vector<std::string>{"chain-loop"}, codesOf(*opened.file("Loop/Again")));
}

// Many entries that point at one long chain could make the sector lists far larger than the disk.
// The total has a limit: early files get their sectors in full, later ones are cut short and say
// so.
TEST(HuBasic, EntriesSharingOneChainCostInProportionToTheDisk) {
    HuBasicDisk disk;
    std::vector<std::int32_t> clusters;
    for (std::int32_t cluster = 2; cluster < 72; ++cluster) {
        clusters.push_back(cluster);
    }
    disk.store(clusters, pattern(70 * 16 * 256, 11));
    // Size 0xFFFF takes 256 sectors, so 127 entries would ask for 127 * 256 = 32512, on a disk
    // that has 80 * 16 = 1280.
    for (std::int32_t slot = 0; slot < 127; ++slot) {
        disk.entry(slot, 0x01, "F" + std::to_string(slot), "Bin", 0xFFFF, 2);
    }
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    ASSERT_EQ(127U, opened.volume.files.size());
    std::size_t listed = 0;
    for (const FileEntry& file : opened.volume.files) {
        listed += file.sectors.size();
    }
    // The limit is eight times the sectors of the disk, 10240, well below the 32512 that the sizes
    // ask for.
    EXPECT_LE(listed, std::size_t{8 * 80 * 16});
    // The first entry has its data in full: 70 clusters hold 286720 bytes, more than the 65535 it
    // claims. Sharing alone is not a problem for it.
    EXPECT_TRUE(opened.file("F0.Bin")->problems.empty());
    // What the cut chain holds is less than the size says, too.
    EXPECT_EQ((std::vector<std::string>{"cross-linked", "size-beyond-chain"}),
              codesOf(*opened.file("F126.Bin")));
}

// Detection needs more than one sign: a FAT without its marks fails, and so do good marks above a
// directory that makes no sense. Naming the family drops the second demand but not the first.
TEST(Detection, FindsNoFileSystemWhereThereIsNone) {
    // A boot-only disk: an IPL record, and program bytes where a FAT would be.
    HuBasicDisk bootOnly;
    std::memcpy(bootOnly.flat.sector(14), pattern(256, 9).data(), 256);
    // A FAT's marks, but a directory of program bytes.
    HuBasicDisk noDirectory;
    std::memcpy(noDirectory.flat.sector(16), pattern(256, 10).data(), 256);
    // CP/M marks unused directory entries with 0xE5, so a disk filled with it could pass for an
    // empty CP/M disk. It must be refused like the other two.
    const FlatDisk blank = blankFlatDisk(40, 2, 16, 1, 0xE5);
    for (const FlatDisk* flat :
         std::vector<const FlatDisk*>{&bootOnly.flat, &noDirectory.flat, &blank}) {
        OpenedVolume opened(*flat);
        EXPECT_FALSE(opened.opened);
        EXPECT_EQ("no file system found (looked for: hu-basic, fat12, f-basic, n88-basic, cpm)",
                  opened.reason);
    }
    OpenedVolume forced(bootOnly.flat, "hu-basic");
    EXPECT_FALSE(forced.opened);
    // A named family gives its own reason, while the search above gives the list of what it looked
    // for.
    EXPECT_EQ("not a hu-basic disk: its FAT does not start with 0x01 0x8F", forced.reason);
    // Forced, a FAT with its marks is read whatever the directory holds.
    OpenedVolume forcedDirectory(noDirectory.flat, "hu-basic");
    EXPECT_TRUE(forcedDirectory.opened) << forcedDirectory.reason;
}

// The shape comes from the first record of the nearest track at or below
// each of three across the disk that holds records; blank tracks between
// them lead to the sample below, and a track of another shape loses the vote.
TEST(Detection, TheShapeIsVotedByTheNearestTracksThatHoldRecords) {
    // kSmall is 16 records of size code 1 (256 bytes) and kLarge 8 of code 3 (1024 bytes), from
    // the usual 128 << code. Sector count and size both differ, so a mixed-up vote shows in
    // either.
    enum Kind { kBlank, kSmall, kLarge };
    struct Case {
        const char* name;
        std::function<Kind(std::int32_t)> kindOf;  // of tracks 0 to 79
        // When false, no track gave a shape, and the numbers after it are not compared.
        bool inferred;
        std::int32_t sectors;
        std::int32_t n;
    };
    // In the second case the upper samples both fall back to track 20 and outvote the small low
    // tracks, two to one. In the fourth each sample ends at track 0, so one track decides.
    const Case cases[] = {
        {"the low tracks alone hold records, the last another shape",
         [](std::int32_t t) { return t <= 2    ? kSmall
                                     : t == 79 ? kLarge
                                               : kBlank; }, true, 16, 1},
        {"the middle's records below it, the last blank",
         [](std::int32_t t) { return t <= 2    ? kSmall
                                     : t <= 20 ? kLarge
                                               : kBlank; }, true, 8, 3},
        {"the low tracks blank", [](std::int32_t t) { return t <= 2 ? kBlank : kLarge; }, true, 8,
         3},
        {"track 0 alone", [](std::int32_t t) { return t == 0 ? kLarge : kBlank; }, true, 8, 3},
        {"every track blank", [](std::int32_t) { return kBlank; }, false, 0, 0},
    };
    for (const Case& c : cases) {
        DiskBuilder disk;
        for (std::int32_t track = 0; track < 80; ++track) {
            // Tracks alternate between the sides: track 79 is cylinder 39, head 1.
            const auto cylinder = static_cast<std::uint8_t>(track / 2);
            const auto head = static_cast<std::uint8_t>(track % 2);
            switch (c.kindOf(track)) {
                case kBlank:
                    // A blank track is in the image but brings no data bytes, which is not the
                    // same as leaving the track out.
                    disk.track(track, {sectorRecord(cylinder, head, 0, 0, Bytes{}, 0, 0)});
                    break;
                case kSmall:
                    disk.track(track, regularTrack(cylinder, head, 1, 16, 1));
                    break;
                case kLarge:
                    disk.track(track, regularTrack(cylinder, head, 1, 8, 3));
                    break;
            }
        }
        // Declared before the image, so it is destroyed after it: the image is done with its file
        // before the directory object goes.
        TempDir dir;
        d88::D88Image image;
        ASSERT_TRUE(image.open(dir.write("shape.d88", disk.bytes()).c_str()));
        ASSERT_TRUE(image.selectDisk(0));
        const d88::fs::DiskShape shape = d88::fs::shapeOf(image);
        EXPECT_EQ(shape.inferred, c.inferred) << c.name;
        if (c.inferred) {
            // The cylinder count is 40 even where track 0 alone holds records, so it does not come
            // from the tracks that voted.
            EXPECT_EQ(shape.geometry.cylinders, 40) << c.name;
            EXPECT_EQ(shape.geometry.sectors, c.sectors) << c.name;
            EXPECT_EQ(shape.geometry.sizeCode, c.n) << c.name;
        }
    }
}

// Sector 16 is the first of the directory and holds the file's entry. The disk must still be
// recognised without naming its family, and the loss is told as a finding on the volume.
TEST(Detection, AnUnreadableDirectorySectorIsAFinding) {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "File", "Bin", 1, 2);
    disk.store({2}, {1});
    disk.flat.status[16] = 0xB0;
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    ASSERT_EQ(1U, opened.volume.findings.size());
    EXPECT_STREQ("directory-unreadable", opened.volume.findings[0].code);
    EXPECT_EQ("directory sector C0 H1 R1: data CRC error", opened.volume.findings[0].message);
}

// The VFAT parts of "Long name.txt", for the 8.3 name that follows them.
void writeLongName(Fat12Disk& disk, std::int32_t slot, const std::string& shortName,
                   std::uint8_t checksumDelta = 0) {
    std::uint8_t sum = 0;
    for (const char character : shortName) {
        // Turns the sum right by one bit, the lowest bit coming back as the highest, then adds the
        // character; the cast drops the carry. This is the checksum VFAT defines for tying long
        // parts to their 8.3 entry.
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                        static_cast<std::uint8_t>(character));
    }
    sum = static_cast<std::uint8_t>(sum + checksumDelta);
    const std::u16string name = u"Long name.txt";
    std::uint8_t* entry = disk.flat.sector(Fat12Disk::kRootSector) + slot * 32;
    // Units after a name's terminator have to be 0xFF, so the fill comes first and the fields are
    // set over it.
    std::memset(entry, 0xFF, 32);
    entry[0] = 0x41;  // the first part, and the last
    entry[0x0B] = 0x0F;
    entry[0x0C] = 0;
    entry[0x0D] = sum;
    entry[0x1A] = entry[0x1B] = 0;
    // The low bytes of the 13 UTF-16 units. The gaps step over the attribute, type and checksum at
    // 0x0B to 0x0D and the cluster field at 0x1A.
    const std::int32_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Would write one zero unit after a shorter name. This one has exactly 13 characters, so it
    // fills the entry and no terminator is written.
    for (std::size_t i = 0; i <= name.size() && i < 13; ++i) {
        const char16_t unit = i < name.size() ? name[i] : u'\0';
        entry[offsets[i]] = static_cast<std::uint8_t>(unit & 0xFF);
        entry[offsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
}

// The root has a label, a deleted entry, a long name that fits its 8.3 entry and one that doesn't.
// The label, the deleted entry and the two dot entries must stay out of the listing.
TEST(Fat12, ReadsEntriesNamesAndSubdirectories) {
    Fat12Disk disk(3);
    const Bytes hello = pattern(700, 12);
    std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(2)), hello.data(), 512);
    // 700 bytes are 512 in cluster 2 and the other 188 in cluster 3.
    std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(3)), hello.data() + 512, 188);
    disk.entry(Fat12Disk::kRootSector, 0, "VOLUME     ", 0x08, 0, 0);
    // 0x21 is read-only (0x01) plus archive (0x20), reported in that order.
    disk.entry(Fat12Disk::kRootSector, 1, "HELLO   TXT", 0x21, 2, 700);
    disk.setFat(2, 3);
    disk.setFat(3, 0xFFF);
    disk.entry(Fat12Disk::kRootSector, 2, "\xE5GONE   TXT", 0x20, 4, 10);
    writeLongName(disk, 3, "LONGNA~1TXT");
    disk.entry(Fat12Disk::kRootSector, 4, "LONGNA~1TXT", 0x20, 0, 0);
    writeLongName(disk, 5, "OTHER   TXT", 1);  // a checksum of another name
    disk.entry(Fat12Disk::kRootSector, 6, "OTHER   TXT", 0x20, 0, 0);
    disk.entry(Fat12Disk::kRootSector, 7, "SUB        ", 0x10, 5, 0);
    disk.setFat(5, 0xFFF);
    disk.entry(Fat12Disk::sectorOf(5), 0, ".          ", 0x10, 5, 0);
    disk.entry(Fat12Disk::sectorOf(5), 1, "..         ", 0x10, 0, 0);
    // A directory that holds itself again.
    disk.entry(Fat12Disk::sectorOf(5), 2, "AGAIN      ", 0x10, 5, 0);
    // The literal is in two pieces because F is a hex digit: written as one, \x5CF would be read
    // as a single escape. The second byte of this Shift-JIS character equals a backslash and must
    // not be treated as one.
    disk.entry(Fat12Disk::sectorOf(5), 3,
               "\x83\x5C"
               "FT    BIN",
               0x02, 0, 0);

    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_STREQ("fat12", opened.volume.family);
    EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "Long name.txt", "OTHER.TXT", "SUB",
                                        "SUB/AGAIN", "SUB/\u30BDFT.BIN"}),
              opened.paths());
    EXPECT_EQ((std::vector<std::string>{"read-only", "archive"}),
              opened.file("HELLO.TXT")->attributes);
    EXPECT_TRUE(bytesEqual(hello, opened.bytesOf("HELLO.TXT")));
    EXPECT_EQ("LONGNA~1.TXT", opened.file("Long name.txt")->shortName);
    // The short name is filled in where a long name took its place. Here the checksum didn't fit,
    // the 8.3 name is the path itself, and the field stays empty.
    EXPECT_EQ("", opened.file("OTHER.TXT")->shortName);
    EXPECT_EQ((std::vector<std::string>{"hidden"}), opened.file("SUB/\u30BDFT.BIN")->attributes);
    EXPECT_EQ(1980, opened.file("HELLO.TXT")->date.year);
    // Three cylinders of 36 sectors, 33 of them the system's, 3 clusters used.
    EXPECT_EQ(3 * 36 - 33 - 3, opened.volume.freeClusters);
}

TEST(Fat12, BrokenChainsEndAndAreNamed) {
    struct Case {
        const char* name;
        std::uint16_t third;  // the FAT value of the file's third cluster
        std::uint32_t size;
        const char* code;
        std::size_t sectors;
    };
    const Case cases[] = {
        {"loop", 2, 3 * 512, "chain-loop", 3},
        {"out of range", 0xF00, 3 * 512, "chain-out-of-range", 3},
        {"free cluster", 9, 3 * 512, "chain-broken", 3},
        // A bad cluster is not the file's: what the chain reached before it is.
        {"bad cluster", 0xFF7, 3 * 512, "chain-broken", 2},
        {"size beyond", 0xFFF, 5 * 512, "size-beyond-chain", 3},
    };
    // The chain is 2, 3, 4 and then the value under test. No data is written, since the test looks
    // at how much is read and not at the bytes.
    for (const Case& test : cases) {
        Fat12Disk disk(3);
        disk.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, 2, test.size);
        disk.setFat(2, 3);
        disk.setFat(3, 4);
        disk.setFat(4, test.third);
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        const FileEntry& file = *opened.file("FILE.BIN");
        ASSERT_FALSE(file.problems.empty()) << test.name;
        // The rest of the list is left open. With the bad cluster the chain holds 1024 of 1536
        // bytes, so a size problem could follow the first one.
        EXPECT_STREQ(test.code, file.problems[0].code) << test.name;
        EXPECT_EQ(test.sectors, file.sectors.size()) << test.name;
        // The size or the chain's bytes, whichever is less: 1024 for the bad cluster, and 1536 for
        // a size of 2560.
        EXPECT_EQ(std::min<std::size_t>(test.size, test.sectors * 512),
                  opened.bytesOf("FILE.BIN").size())
            << test.name;
    }
}

// The two copies start at sectors 1 and 10. One good copy is enough and leaves no finding; with
// both gone, the clusters of that FAT sector read as free and the file loses its chain.
TEST(Fat12, EachFatSectorComesFromACopyThatCanBeRead) {
    Fat12Disk disk(3);
    disk.entry(Fat12Disk::kRootSector, 0, "FILE    BIN", 0x20, 2, 600);
    disk.setFat(2, 3);
    disk.setFat(3, 0xFFF);
    disk.flat.status[1] = 0xB0;  // the first copy's first sector
    OpenedVolume second(disk.flat);
    ASSERT_TRUE(second.opened) << second.reason;
    EXPECT_TRUE(second.volume.findings.empty());
    EXPECT_EQ(2U, second.file("FILE.BIN")->sectors.size());
    disk.flat.status[10] = 0xB0;  // and the second copy's
    // The family has to be named now, as there is no readable start of a FAT left to detect it by.
    OpenedVolume neither(disk.flat, "fat12");
    ASSERT_TRUE(neither.opened) << neither.reason;
    ASSERT_FALSE(neither.volume.findings.empty());
    EXPECT_STREQ("fat-unreadable", neither.volume.findings[0].code);
    EXPECT_EQ("FAT sector 0 can't be read in any copy: its clusters read as free",
              neither.volume.findings[0].message);
    // Read as free, the file's first cluster breaks its chain.
    EXPECT_STREQ("chain-broken", neither.file("FILE.BIN")->problems.at(0).code);
}

// The entry's type alone doesn't settle the length. Machine code is measured by its header and
// trailer, text by its end mark, and files where neither applies by their used sectors.
TEST(FBasic, MachineCodeFilesEndWithTheirTrailer) {
    FBasicDisk disk;
    // Header 0x00, size 0x0102 (BE), load 0x6000, the data, then the trailer
    // 0xFF 0x00 0x00 and exec 0x6010.
    Bytes program = {0x00, 0x01, 0x02, 0x60, 0x00};
    const Bytes body = pattern(0x0102, 13);
    program.insert(program.end(), body.begin(), body.end());
    program.insert(program.end(), {0xFF, 0x00, 0x00, 0x60, 0x10});
    Bytes stored = program;
    // The file is 5 + 258 + 5 = 268 bytes and ends in the second sector, while its chain holds
    // 768. The fill shows that the length comes from the trailer and not from the chain.
    stored.resize(3 * 256, 0x77);  // what follows the trailer in its last sector
    disk.entry(0, "GAME", 0x02, false, 3);
    disk.store({3}, stored);
    Bytes text = {'1', '0', ' ', 'P', 'R', 'I', 'N', 'T', 0x0D, 0x0A, 0x1A, 'x'};
    disk.entry(1, "LIST", 0x00, true, 4);
    disk.store({4}, text);
    disk.entry(2, "DATA", 0x01, false, 5);
    disk.store({5, 6}, pattern(2500, 14));
    disk.entry(3, "\xB6\xC5", 0x02, false, 7);  // no header where the entry says
    // Machine code would start with 0x00, as GAME does. These bytes start with 0x55, so the reader
    // falls back to the used sectors and leaves the load address at -1.
    disk.store({7}, Bytes(300, 0x55));
    disk.entry(4, "XGONE", 0x01, false, 20);
    disk.entryBytes(4)[0] = 0x00;  // deleted

    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    EXPECT_STREQ("f-basic", opened.volume.family);
    EXPECT_EQ((std::vector<std::string>{"GAME", "LIST", "DATA", "\uFF76\uFF85"}), opened.paths());
    const FileEntry& game = *opened.file("GAME");
    EXPECT_EQ("bin", game.type);
    EXPECT_STREQ("trailer", game.sizeRule);
    EXPECT_EQ(0x6000, game.load);
    EXPECT_EQ(0x6010, game.exec);
    EXPECT_TRUE(bytesEqual(program, opened.bytesOf("GAME")));
    EXPECT_STREQ("end-marker", opened.file("LIST")->sizeRule);
    // Ten characters and the mark itself. The x after the mark is not the file's.
    EXPECT_EQ(11, opened.file("LIST")->size);
    EXPECT_TRUE(opened.file("LIST")->isText);
    EXPECT_EQ((std::vector<std::string>{"ascii"}), opened.file("LIST")->attributes);
    EXPECT_STREQ("used-sectors", opened.file("DATA")->sizeRule);
    // Cluster 5 gives its eight sectors; the other 2500 - 2048 = 452 bytes take two of cluster 6.
    // The size is 2560, rounded up to whole sectors.
    EXPECT_EQ(8 * 256 + 2 * 256, opened.file("DATA")->size);
    EXPECT_STREQ("used-sectors", opened.file("\uFF76\uFF85")->sizeRule);
    EXPECT_EQ(-1, opened.file("\uFF76\uFF85")->load);
    ASSERT_EQ(1U, opened.volume.deleted.size());
    // Deleting overwrote the first character of the name, so a question mark stands in for it.
    // Cluster 20 was never stored and is still free, which makes the file recoverable.
    EXPECT_EQ("?GONE", opened.volume.deleted[0].path);
    EXPECT_TRUE(opened.volume.deleted[0].recoverable);
    // Clusters 3 to 7 are in use. The deleted file's cluster 20 counts as free.
    EXPECT_EQ(152 - 5, opened.volume.freeClusters);
}

TEST(N88Basic, ReadsEachLayoutAndItsEndOfChainRule) {
    for (const auto layout :
         {N88BasicDisk::k2D, N88BasicDisk::k1D, N88BasicDisk::k2DD, N88BasicDisk::k2HD}) {
        N88BasicDisk disk(layout);
        // One full cluster and 300 bytes, so the last cluster has two sectors in use. The chain
        // skips from cluster 1 to 3, which shows that it is followed.
        const Bytes data = pattern(static_cast<std::size_t>(disk.clusterSectors()) * 256 + 300, 15);
        disk.entry(0, "PROG", "BAS", 0x80, 1);
        disk.store({1, 3}, data);
        disk.entry(1, "TEXT", "", 0x10, 4);
        disk.store({4}, Bytes{'A', 0x0D, 0x0A, 0x1A, 0});
        OpenedVolume opened(disk.flat);
        ASSERT_TRUE(opened.opened) << layout << ": " << opened.reason;
        EXPECT_STREQ("n88-basic", opened.volume.family);
        const FileEntry& program = *opened.file("PROG.BAS");
        // 0xC2 names two used sectors of the last cluster: one more than F-BASIC's rule.
        EXPECT_EQ(static_cast<std::size_t>(disk.clusterSectors() + 2), program.sectors.size())
            << layout;
        EXPECT_EQ("bas", program.type);
        Bytes read = opened.bytesOf("PROG.BAS");
        ASSERT_EQ(program.sectors.size() * 256, read.size()) << layout;
        // The file reads as whole sectors, so it is longer than what was stored: 300 bytes sit in
        // 512. The tail is cut off before comparing.
        read.resize(data.size());
        EXPECT_TRUE(bytesEqual(data, read)) << layout;
        // The letter, the line end and the mark. The zero after them is left out.
        EXPECT_EQ(4, opened.file("TEXT")->size);
        EXPECT_EQ((std::vector<std::string>{"read-only"}), opened.file("TEXT")->attributes);
        EXPECT_TRUE(opened.volume.findings.empty()) << layout;
    }
}

TEST(N88Basic, FatCopiesThatDifferAreNamedAndTheConsistentOneUsed) {
    N88BasicDisk disk;
    disk.entry(0, "PROG", "BAS", 0x80, 1);
    disk.store({1}, pattern(256, 16));
    // The first copy lost the system track's marks, the second holds another chain.
    disk.flat.sector(disk.fatSector(0))[74] = 0xFF;
    // Both edits go to the first copy, and the other two stay alike. A chain taken from the first
    // copy would go on from cluster 1 to cluster 5, which the single sector checked below rules
    // out.
    disk.flat.sector(disk.fatSector(0))[1] = 0x05;
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    ASSERT_EQ(1U, opened.volume.findings.size());
    EXPECT_STREQ("fat-copies-differ", opened.volume.findings[0].code);
    // The message counts copies from 1, while fatSector counts them from 0.
    EXPECT_EQ("the three FAT copies are not the same: copy 2 is used",
              opened.volume.findings[0].message);
    EXPECT_EQ(1U, opened.file("PROG.BAS")->sectors.size());
}

// Each code of the check, from a disk that has that fault alone.
TEST(Check, EachCodeComesFromItsFixture) {
    struct Case {
        const char* code;
        // A function and not a disk, so each case builds its own when it runs and no damage
        // carries over to the next.
        std::function<FlatDisk()> disk;
        std::string message;
        // Null leaves the family to detection.
        const char* family = nullptr;  // where detection would doubt the disk
    };
    const auto huWithFile = [] {
        HuBasicDisk disk;
        disk.entry(0, 0x01, "File", "Bin", 2 * 256, 2);
        disk.store({2}, pattern(2 * 256, 17));
        return disk;
    };
    const Case cases[] = {
        {"chain-loop",
         [&] {
             // The file's one cluster leads to itself, the shortest loop there can be.
             HuBasicDisk disk = huWithFile();
             disk.link(2, 2);
             return disk.flat;
         },
         "File.Bin: the chain comes back to cluster 2"},
        {"chain-out-of-range",
         [&] {
             // 0x60 is 96, past the last cluster, 79. The message gives it in decimal.
             HuBasicDisk disk = huWithFile();
             disk.link(2, 0x60);
             return disk.flat;
         },
         "File.Bin: the chain leaves the disk at cluster 96", "hu-basic"},
        {"chain-broken",
         [&] {
             HuBasicDisk disk = huWithFile();
             disk.link(2, 9);
             return disk.flat;
         },
         "File.Bin: the chain meets free cluster 9"},
        {"size-beyond-chain",
         [&] {
             // Changes the high byte of the size, so 0x0200 becomes 0x0400: 1024 bytes claimed,
             // 512 in the chain.
             HuBasicDisk disk = huWithFile();
             disk.entryBytes(0)[0x13] = 0x04;
             return disk.flat;
         },
         "File.Bin: the size, 1024 bytes, is more than its chain holds (512 bytes)"},
        {"cross-linked",
         [&] {
             HuBasicDisk disk = huWithFile();
             disk.entry(1, 0x01, "Other", "Bin", 256, 2);
             return disk.flat;
         },
         "File.Bin and Other.Bin share 1 cluster: 2"},
        {"file-on-damaged-sector",
         [&] {
             // Sector 33 is the second of the two that the file uses, hence "1 sector of 2".
             HuBasicDisk disk = huWithFile();
             disk.flat.status[33] = 0xA0;
             return disk.flat;
         },
         "File.Bin: 1 sector of 2 unreadable: C1 H0 R2 (ID CRC error)"},
        {"directory-unreadable",
         [&] {
             HuBasicDisk disk = huWithFile();
             disk.flat.missing[16] = true;
             return disk.flat;
         },
         "directory sector C0 H1 R1: missing"},
        {"fat-unreadable",
         [] {
             Fat12Disk disk(3);
             disk.flat.status[1] = 0xB0;
             disk.flat.status[10] = 0xB0;
             return disk.flat;
         },
         "FAT sector 0 can't be read in any copy: its clusters read as free", "fat12"},
        {"lost-clusters",
         [&] {
             // Allocates clusters 40 and 41 as a proper chain that no directory entry starts.
             HuBasicDisk disk = huWithFile();
             disk.link(40, 41);
             disk.markLast(41, 3);
             return disk.flat;
         },
         "2 clusters are allocated but no file reaches them: 40, 41"},
        {"fat-copies-differ",
         [] {
             // The third copy is changed here, so the first two still agree and the first is kept.
             N88BasicDisk disk;
             disk.flat.sector(disk.fatSector(2))[10] = 0xC1;
             return disk.flat;
         },
         "the three FAT copies are not the same: copy 1 is used"},
        {"bad-entry",
         [&] {
             // 0x09 is the binary type 0x01 with bit 0x08 added, and that bit is what the message
             // objects to.
             HuBasicDisk disk = huWithFile();
             disk.entryBytes(0)[0] = 0x09;
             return disk.flat;
         },
         "File: attribute 0x09 has bits Hu-BASIC does not use", "hu-basic"},
        {"deleted-file-recoverable",
         [&] {
             // The entry is marked deleted, but nothing is stored in cluster 20, so the FAT shows
             // it as free. 300 bytes fit in that one cluster.
             HuBasicDisk disk = huWithFile();
             disk.entry(1, 0x00, "Gone", "Bin", 300, 20);
             return disk.flat;
         },
         "Gone.Bin (deleted, 300 bytes): its clusters 20 are still free and can be read"},
    };
    for (const Case& test : cases) {
        OpenedVolume opened(test.disk(), test.family);
        ASSERT_TRUE(opened.opened) << test.code << ": " << opened.reason;
        const std::vector<d88::Finding> findings = d88::fs::checkVolume(opened.volume);
        std::vector<std::string> messages;
        for (const d88::Finding& finding : findings) {
            // One fault can lead to findings with other codes, so just the messages of the code
            // under test are gathered. The comparison then wants exactly one, word for word.
            if (finding.code == std::string(test.code)) {
                messages.push_back(finding.message);
            }
        }
        EXPECT_EQ(std::vector<std::string>{test.message}, messages) << test.code;
    }
    // And a sound disk has none.
    OpenedVolume sound(huWithFile().flat);
    EXPECT_TRUE(d88::fs::checkVolume(sound.volume).empty());
}

// A stored name must become a single path part. What could split it or lead out of the directory
// is written as % and two hex digits, and so is a byte that has no character in the charset.
TEST(Names, HostNamesStayInTheirDirectory) {
    struct Case {
        std::string bytes;
        d88::fs::Charset charset;
        std::string host;
    };
    // Dots are escaped when they are the whole name and kept in "..%2Fetc", where the slash is
    // gone. Padding at the end is cut, and a name of nothing else becomes "%00", as a file can't
    // have an empty name. The percent sign is escaped too, so an escape can't be mistaken for
    // stored text. The string with a zero byte is given its length, or it would stop there.
    const Case cases[] = {
        {"../etc", d88::fs::Charset::kJisX0201, "..%2Fetc"},
        {".", d88::fs::Charset::kJisX0201, "%2E"},
        {"..", d88::fs::Charset::kShiftJis, "%2E%2E"},
        {"  ", d88::fs::Charset::kJisX0201, "%00"},
        {"A B  ", d88::fs::Charset::kJisX0201, "A B"},
        {std::string("N\0L\x1F", 4), d88::fs::Charset::kJisX0201, "N%00L%1F"},
        {"100%", d88::fs::Charset::kShiftJis, "100%25"},
        {"\xB6\xC5", d88::fs::Charset::kJisX0201, "\uFF76\uFF85"},
        {"\x80\xE0", d88::fs::Charset::kJisX0201, "%80%E0"},
        {"\x83\x5C.TXT", d88::fs::Charset::kShiftJis, "\u30BD.TXT"},
        {"\x83", d88::fs::Charset::kShiftJis, "%83"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.host, d88::fs::hostName(test.bytes, test.charset)) << test.bytes;
    }
    EXPECT_EQ("a%2Fb", d88::fs::hostNameOfUtf8("a/b"));
    EXPECT_EQ("%2E%2E", d88::fs::hostNameOfUtf8(".."));
    // The third argument names further characters to escape, here the slash. 0x80 has no character
    // in JIS X 0201 and is escaped as well, while 0x5C is a yen sign there and needs no escape.
    EXPECT_EQ("x\\x2F\\x80\u00A5", d88::fs::toUtf8("x/\x80\\", d88::fs::Charset::kJisX0201, "/"));
    // In Shift-JIS the same byte is read as a backslash, which is written as an escape itself
    // because it opens the others.
    EXPECT_EQ("\\x5C", d88::fs::toUtf8("\\", d88::fs::Charset::kShiftJis));
}

// CR LF becomes one newline, and so does a CR alone. The tab stays, and the text stops at 0x1A,
// which is dropped along with the C and the CR after it.
TEST(Names, TextsBecomeLinesOfUtf8) {
    const Bytes stored = {'A', 0x0D, 0x0A, 0xB1, 0x0D, 'B', 0x09, 0x1A, 'C', 0x0D};
    EXPECT_EQ("A\n\uFF71\nB\t", d88::fs::textOfFile(stored, d88::fs::Charset::kJisX0201));
    EXPECT_EQ("\u30BD\n",
              d88::fs::textOfFile({0x83, 0x5C, 0x0D, 0x0A}, d88::fs::Charset::kShiftJis));
}

}  // namespace
