// N88-BASIC writing on disks held in memory, on each media: what format and
// put write byte for byte, the order clusters are taken in, what the reader
// makes of it, and the refusals that leave a disk as it was.
#include <d88/fs/disk_copy.h>
#include <d88/fs/n88_basic_write.h>
#include <d88/fs/volume_check.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "opened_volume.h"

namespace {

using d88::Geometry;
using d88::fs::DiskCopy;
using d88::fs::PutRequest;
namespace n88basic = d88::fs::n88basic;

// The tests run the N88-BASIC writer on disks in memory and compare the result with fixed tables,
// with the reader's view of it and, in the last test, with a model of the files. Where clusters
// and system sectors lie comes from kMedia, and the small helpers turn its numbers into flat
// sectors, so one test body serves all four media. A disk goes from formatted through put, move or
// remove to readBack, which builds a new image from the bytes for the reader and checkVolume. The
// refusal tests compare the disk's bytes before and after. The FAT copies must stay equal, or put
// refuses the disk.
struct MediaCase {
    const char* media;
    Geometry geometry;
    // A track number in flat order, cylinder x heads + head: on 2D, 37 is cylinder 18, head 1.
    std::int32_t systemTrack;
    // The directory opens the system track, the ID sector follows it, and three FAT copies fill
    // the rest: 12 + 1 + 3 = 16 sectors, or 22 + 1 + 3 = 26 on 2HD.
    std::int32_t directorySectors;
    std::int32_t clusterSectors;
    // All clusters of the disk, the reserved ones included: on 2D, 40 * 2 * 16 / 8 = 160.
    std::int32_t clusters;
    std::int32_t reservedClusters[2];  // first and last
    std::int32_t firstTaken[9];        // the first clusters put takes
};

// On 2D and 1D a track holds two clusters, so the order goes by track: track 36 (72, 73), then 38
// (76, 77), then 35 (70, 71), the lower cluster first within each. On 2DD and 2HD a track is one
// cluster, and the order simply alternates below and above.
const MediaCase kMedia[] = {
    {"2D", {40, 2, 16, 1}, 37, 12, 8, 160, {74, 75}, {72, 73, 76, 77, 70, 71, 78, 79, 68}},
    {"1D", {40, 1, 16, 1}, 18, 12, 8, 80, {36, 37}, {34, 35, 38, 39, 32, 33, 40, 41, 30}},
    {"2DD", {80, 2, 16, 1}, 80, 12, 16, 160, {80, 80}, {79, 81, 78, 82, 77, 83, 76, 84, 75}},
    {"2HD", {77, 2, 26, 1}, 70, 22, 26, 154, {70, 70}, {69, 71, 68, 72, 67, 73, 66, 74, 65}},
};

std::int64_t systemSector(const MediaCase& media) {
    return static_cast<std::int64_t>(media.systemTrack) * media.geometry.sectors;
}
// Copies count from 0. On 2D the system track starts at sector 592, so the copies are at 605, 606
// and 607, the last being the track's last sector.
std::int64_t fatSector(const MediaCase& media, std::int32_t copy) {
    return systemSector(media) + media.directorySectors + 1 + copy;
}
// Gives the first copy only, as a pointer into the disk's own bytes, so it shows later changes
// made in place.
const std::uint8_t* fat(const DiskCopy& disk, const MediaCase& media) {
    return disk.sector(fatSector(media, 0));
}
Bytes sectorBytes(const DiskCopy& disk, std::int64_t lsn) {
    return Bytes(disk.sector(lsn), disk.sector(lsn) + disk.sectorSize());
}
std::int64_t clusterBytes(const MediaCase& media) {
    return static_cast<std::int64_t>(media.clusterSectors) * 256;
}

// Only the flag changes and the bytes stay, so comparing bytes before and after a refusal still
// works on a damaged disk.
void markUnsound(DiskCopy& disk, std::int64_t lsn) {
    disk.sound[static_cast<std::size_t>(lsn)] = false;
}

DiskCopy formatted(const MediaCase& media) {
    DiskCopy disk = d88::fs::diskCopyOfFlat(media.geometry, {});
    std::string refusal;
    EXPECT_TRUE(n88basic::format(disk, {media.media, ""}, &refusal)) << refusal;
    return disk;
}

// With an empty type, put works out the type from the name's extension, as the cases with .bas,
// .BIN and .txt show.
PutRequest request(const std::string& name, const Bytes& data, const std::string& type = "") {
    PutRequest made;
    made.name = name;
    made.data = data;
    made.type = type;
    return made;
}

// The result is returned as well as reported, so that a caller can wrap the call in ASSERT_TRUE
// and stop its own test; an assertion in here could not do that.
bool put(DiskCopy& disk, const PutRequest& made) {
    std::string refusal;
    const bool done = n88basic::put(disk, made, &refusal);
    EXPECT_TRUE(done) << made.name << ": " << refusal;
    return done;
}

// The copy read by the N88-BASIC reader.
std::unique_ptr<OpenedVolume> readBack(const DiskCopy& disk) {
    FlatDisk flat = blankFlatDisk(disk.geometry.cylinders, disk.geometry.heads,
                                  disk.geometry.sectors, disk.geometry.sizeCode);
    // The sound flags do not go into the image, so the reader takes sectors marked unsound in the
    // copy for good ones.
    flat.bytes = disk.bytes;
    auto opened = std::make_unique<OpenedVolume>(flat, "n88-basic");
    EXPECT_TRUE(opened->opened) << opened->reason;
    return opened;
}

// The first byte of each directory entry in use, by its first cluster.
std::vector<std::int32_t> firstClusters(const DiskCopy& disk, const MediaCase& media) {
    std::vector<std::int32_t> found;
    // Entries are 16 bytes and run on across the directory's sectors, which lie one after another
    // in memory. 12 sectors give 192 slots.
    for (std::int64_t at = 0; at < media.directorySectors * 256; at += 16) {
        const std::uint8_t* entry = disk.sector(systemSector(media)) + at;
        // 0xFF marks a slot not in use and 0x00 a deleted entry. The clusters come out in slot
        // order, so with no deleted slot before it the newest file is the last one.
        if (entry[0] != 0xFF && entry[0] != 0x00) {
            found.push_back(entry[10]);
        }
    }
    return found;
}

TEST(N88BasicWrite, FormatWritesADataDiskOnEveryMedia) {
    for (const MediaCase& media : kMedia) {
        SCOPED_TRACE(media.media);
        const DiskCopy disk = formatted(media);
        for (std::int64_t lsn = 0; lsn < disk.sectorCount(); ++lsn) {
            // Anything format doesn't set is 0xFF, which in a FAT also means a free cluster. The
            // ID sector is all zeros, and 0xFE marks the system track's own clusters in each FAT
            // copy.
            Bytes wanted(256, 0xFF);
            if (lsn == systemSector(media) + media.directorySectors) {
                wanted.assign(256, 0x00);
            }
            if (lsn >= fatSector(media, 0) && lsn <= fatSector(media, 2)) {
                for (std::int32_t cluster = media.reservedClusters[0];
                     cluster <= media.reservedClusters[1]; ++cluster) {
                    wanted[static_cast<std::size_t>(cluster)] = 0xFE;
                }
            }
            // ASSERT stops at the first wrong sector; a layout that is off by one would otherwise
            // report a long list of them.
            ASSERT_EQ(sectorBytes(disk, lsn), wanted) << "sector " << lsn;
        }
        const auto back = readBack(disk);
        EXPECT_EQ(back->volume.variant, media.media);
        EXPECT_TRUE(back->volume.files.empty());
        EXPECT_EQ(back->volume.freeClusters,
                  media.clusters - (media.reservedClusters[1] - media.reservedClusters[0] + 1));
        EXPECT_TRUE(d88::fs::checkVolume(back->volume).empty());
    }
}

TEST(N88BasicWrite, ClustersAreTakenNearestTheSystemTrackBelowThenAbove) {
    for (const MediaCase& media : kMedia) {
        SCOPED_TRACE(media.media);
        DiskCopy disk = formatted(media);
        // A file of one byte still takes a whole cluster, so six files show the first six choices.
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(put(disk, request("F" + std::to_string(i) + ".BIN", {1})));
        }
        EXPECT_EQ(firstClusters(disk, media),
                  std::vector<std::int32_t>(media.firstTaken, media.firstTaken + 6));
        // A longer file goes on in the same order, past the clusters taken.
        ASSERT_TRUE(put(
            disk,
            request("LONG.BIN", Bytes(static_cast<std::size_t>(2 * clusterBytes(media) + 1), 7))));
        // One byte more than two clusters needs a third, so the file should take the last three
        // clusters in firstTaken.
        const std::uint8_t* table = fat(disk, media);
        std::vector<std::int32_t> chain = {firstClusters(disk, media).back()};
        // Values from 0xC0 up are not links, so they end the walk. The size limit stops a chain
        // that loops, at one cluster more than expected, so that the comparison fails instead of
        // the test hanging.
        for (std::int32_t next = table[chain.back()]; next < 0xC0 && chain.size() < 4;
             next = table[next]) {
            chain.push_back(next);
        }
        EXPECT_EQ(chain, std::vector<std::int32_t>(media.firstTaken + 6, media.firstTaken + 9));
        // 0xC0 plus the sectors used: the one byte in the third cluster uses one sector.
        EXPECT_EQ(table[chain.back()], 0xC1);
        const auto back = readBack(disk);
        // The file keeps no length in bytes, so a binary file reads back up to the end of its last
        // used sector: 4,352 bytes on 2D for the 4,097 written.
        EXPECT_EQ(back->bytesOf("LONG.BIN").size(),
                  static_cast<std::size_t>(2 * clusterBytes(media) + 256));
        EXPECT_TRUE(d88::fs::checkVolume(back->volume).empty());
    }
}

// Each type on each media: the attribute byte, the listing, and the bytes
// read back (a binary file's padded to its sector, a text's up to its end).
TEST(N88BasicWrite, EachTypeReadsBackOnEveryMedia) {
    struct Case {
        const char* name;
        const char* type;
        bool readOnly;
        bool protectedFile;
        std::size_t size;
        std::uint8_t attribute;
        const char* listedType;
        std::vector<std::string> attributes;
        std::size_t readBackSize;
    };
    // The attribute byte combines the type (0x80 bas, 0x01 bin, 0x00 asc) with 0x10 for read-only
    // and 0x20 for protected, so a protected bas is 0xA0. Binary sizes round up to 256, and an
    // empty file still gives one sector. A text of 300 bytes reads back as 301 with its end mark,
    // but one of 1,024 fills its sectors and has no room for a mark.
    const Case cases[] = {
        {"Prog.bas", "", false, false, 300, 0x80, "bas", {}, 512},
        {"code.BIN", "", true, false, 256, 0x11, "bin", {"read-only"}, 256},
        {"Note.txt", "", false, false, 300, 0x00, "asc", {}, 301},
        {"LIST", "asc", true, true, 1024, 0x30, "asc", {"read-only", "protected"}, 1024},
        {"SECRET.BAS", "bas", false, true, 10, 0xA0, "bas", {"protected"}, 256},
        {"EMPTY", "bin", false, false, 0, 0x01, "bin", {}, 256},
        {"\uFF76\uFF85.Bin", "", false, false, 2, 0x01, "bin", {}, 256},
    };
    for (const MediaCase& media : kMedia) {
        SCOPED_TRACE(media.media);
        DiskCopy disk = formatted(media);
        for (const Case& c : cases) {
            // The size serves as the seed, so the same bytes can be made again below when the file
            // is read back.
            PutRequest made =
                request(c.name, randomBytes(c.size, static_cast<unsigned>(c.size)), c.type);
            // A text ends at its first 0x1A, and put refuses one that goes on after it, so random
            // data must not hold that byte.
            std::replace(made.data.begin(), made.data.end(), std::uint8_t{0x1A}, std::uint8_t{0});
            made.readOnly = c.readOnly;
            made.protectedFile = c.protectedFile;
            ASSERT_TRUE(put(disk, made));
        }
        // All the files are on the disk before it is read, so a file that overwrote an earlier one
        // would show here.
        const auto back = readBack(disk);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const d88::fs::FileEntry* file = back->file(c.name);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->type, c.listedType);
            EXPECT_EQ(file->attributes, c.attributes);
            Bytes wanted = randomBytes(c.size, static_cast<unsigned>(c.size));
            std::replace(wanted.begin(), wanted.end(), std::uint8_t{0x1A}, std::uint8_t{0});
            // A text reads back with its end mark.
            wanted.resize(c.readBackSize, std::string(c.listedType) == "asc" ? 0x1A : 0x00);
            EXPECT_EQ(back->bytesOf(c.name), wanted);
        }
        // The files were put on an empty disk, so slot number and case number agree. Byte 9 of an
        // entry is the attribute, byte 10 the first cluster, and the last five bytes stay 0xFF.
        for (std::int64_t at = 0; at < static_cast<std::int64_t>(std::size(cases)) * 16; at += 16) {
            EXPECT_EQ(disk.sector(systemSector(media))[at + 9], cases[at / 16].attribute);
            EXPECT_EQ(Bytes(disk.sector(systemSector(media)) + at + 11,
                            disk.sector(systemSector(media)) + at + 16),
                      Bytes(5, 0xFF));
        }
        EXPECT_TRUE(d88::fs::checkVolume(back->volume).empty());
    }
}

// What follows a file's bytes in its last sector, and how many sectors its
// last cluster's FAT value says it uses.
TEST(N88BasicWrite, BinaryFilesArePaddedWithZerosAndTextsEndedWith1A) {
    struct Case {
        const char* name;
        const char* type;
        Bytes data;
        Bytes lastSectorTail;  // the last sector's bytes after the data
        std::uint8_t lastValue;
    };
    // 300 bytes leave 212 of their second sector to fill, with zeros or with 0x1A by type. 512
    // bytes fill two sectors exactly, so no mark is added and no third sector taken. Empty data
    // still takes one sector.
    const Case cases[] = {
        {"A.BIN", "bin", Bytes(300, 0x41), Bytes(212, 0x00), 0xC2},
        {"B.ASC", "asc", Bytes(300, 0x41), Bytes(212, 0x1A), 0xC2},
        {"C.ASC", "asc", Bytes(512, 0x41), {}, 0xC2},
        {"D.ASC", "asc", Bytes(255, 0x41), Bytes(1, 0x1A), 0xC1},
        {"E.ASC", "asc", {}, Bytes(256, 0x1A), 0xC1},
        {"F.BAS", "bas", Bytes(1, 0x41), Bytes(255, 0x00), 0xC1},
    };
    const MediaCase& media = kMedia[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskCopy disk = formatted(media);
        Bytes data = c.data;
        if (std::string(c.name) == "D.ASC") {
            // With its last byte as the mark, the text is 254 bytes long; the one byte left in the
            // sector is filled with 0x1A as well.
            data.back() = 0x1A;  // already ended: kept as it is
        }
        ASSERT_TRUE(put(disk, request(c.name, data, c.type)));
        const std::int32_t start = media.firstTaken[0];
        const std::int64_t sectors = (c.lastValue - 0xC0);
        // On 2D a cluster is 8 sectors. For cluster 72 and a FAT value of 0xC2 this is sector 72 *
        // 8 + 2 - 1 = 577.
        const Bytes last = sectorBytes(disk, start * 8 + sectors - 1);
        // Just as many bytes as the case names are compared, counted from the sector's end; for a
        // full last sector both sides are empty.
        EXPECT_EQ(
            Bytes(last.end() - static_cast<std::ptrdiff_t>(c.lastSectorTail.size()), last.end()),
            c.lastSectorTail);
        EXPECT_EQ(fat(disk, media)[start], c.lastValue);
        const auto back = readBack(disk);
        Bytes read = back->bytesOf(c.name);
        Bytes wanted = data;
        if (std::string(c.type) == "asc") {
            // Both sides are cut at the first 0x1A, so the comparison covers the text alone and
            // does not depend on whether the reader returns the mark.
            read.erase(std::find(read.begin(), read.end(), 0x1A), read.end());
            wanted.erase(std::find(wanted.begin(), wanted.end(), 0x1A), wanted.end());
        } else {
            // Here the length read is taken as it comes; how many sectors the file uses was
            // already checked through the FAT value.
            wanted.resize(read.size(), 0x00);
        }
        EXPECT_EQ(read, wanted);
    }
}

TEST(N88BasicWrite, RefusalsSayWhyAndLeaveTheDiskAsItWas) {
    const MediaCase& media = kMedia[0];
    const std::int64_t directory = systemSector(media);
    // The damage is done after two files are on the disk, and the change is what must then be
    // refused. The refusal text may be just part of the message.
    struct Case {
        const char* what;
        std::function<void(DiskCopy&)> damage;
        std::function<bool(DiskCopy&, std::string*)> change;
        const char* refusal;
    };
    const auto putting = [](const char* name, Bytes data = {1}, const char* type = "") {
        // The lambda captures by value because it runs long after the call that made it, when the
        // data passed as an argument is gone.
        return [=](DiskCopy& disk, std::string* refusal) {
            return n88basic::put(disk, request(name, data, type), refusal);
        };
    };
    const auto none = [](DiskCopy&) {};
    // The "no room" numbers follow from the layout: 160 clusters less 2 reserved and 2 held by the
    // files put first leave 156 of 2,048 bytes, which is 319,488. The sectors named in messages
    // count from R1, so the third FAT copy, the sixteenth sector of track 37, is C18 H1 R16.
    const Case cases[] = {
        {"a long name", none, putting("SEVENCH.BIN"),
         "the name is too long for N88-BASIC (6 characters and 3 of extension): SEVENCH.BIN"},
        {"a long extension", none, putting("A.BASI"), "the name is too long"},
        {"no name", none, putting(".BAS"), "it needs a name before the dot"},
        {"a character", none, putting("\xC3\xA9.BIN"), "a character N88-BASIC can't hold"},
        {"a control byte", none, putting("A\tB"), "a character N88-BASIC can't hold"},
        {"a trailing space", none, putting("AB .BIN"), "drops spaces at the end"},
        {"a taken name", none, putting("old.bin"), "name taken: old.bin"},
        {"a type", none, putting("A", {1}, "exe"), "not an N88-BASIC file type: exe"},
        {"a text going on after its end", none, putting("T.ASC", {1, 0x1A, 2}),
         "ends at its first 0x1A"},
        {"a directory", none,
         [](DiskCopy& disk, std::string* refusal) {
             PutRequest made = request("A.BIN", {1});
             made.directory = "SUB";
             return n88basic::put(disk, made, refusal);
         },
         "N88-BASIC disks have no directories"},
        {"mkdir", none,
         [](DiskCopy& disk, std::string* refusal) {
             return n88basic::makeDirectory(disk, "SUB", {}, refusal);
         },
         "N88-BASIC disks have no directories"},
        {"rm of none", none,
         [](DiskCopy& disk, std::string* refusal) {
             return n88basic::remove(disk, "NONE.BIN", false, refusal);
         },
         "no such file: NONE.BIN"},
        {"mv of none", none,
         [](DiskCopy& disk, std::string* refusal) {
             return n88basic::move(disk, "NONE.BIN", "X.BIN", refusal);
         },
         "no such file: NONE.BIN"},
        {"mv onto a name", none,
         [](DiskCopy& disk, std::string* refusal) {
             return n88basic::move(disk, "old.bin", "OTHER.BIN", refusal);
         },
         "name taken: OTHER.BIN"},
        {"mv into a directory", none,
         [](DiskCopy& disk, std::string* refusal) {
             return n88basic::move(disk, "old.bin", "SUB/old.bin", refusal);
         },
         "N88-BASIC disks have no directories"},
        {"no room", none, putting("BIG.BIN", Bytes(156 * 2048 + 1, 1)),
         "no room: 319,488 bytes free, 319,489 needed"},
        {"a full directory",
         [directory](DiskCopy& disk) {
             // The first two slots hold the files already there. Any first byte other than 0x00
             // and 0xFF makes a slot count as used, so filling the others with a letter leaves
             // none.
             for (std::int64_t at = 2 * 16; at < 12 * 256; at += 16) {
                 disk.sector(directory)[at] = 'Z';
             }
         },
         putting("A.BIN"), "the directory is full"},
        {"an unsound FAT copy", [](DiskCopy& disk) { markUnsound(disk, fatSector(kMedia[0], 2)); },
         putting("A.BIN"), "a FAT sector can't be read whole: C18 H1 R16"},
        {"FAT copies that differ",
         [](DiskCopy& disk) { disk.sector(fatSector(kMedia[0], 1))[0] = 0xFE; }, putting("A.BIN"),
         "the FAT copies are not the same"},
        {"an unsound directory sector",
         [directory](DiskCopy& disk) { markUnsound(disk, directory + 11); },
         [](DiskCopy& disk, std::string* refusal) {
             return n88basic::remove(disk, "old.bin", false, refusal);
         },
         "a directory sector can't be read whole: C18 H1 R12"},
        {"another geometry",
         [](DiskCopy& disk) {
             // The whole copy is replaced by one with 9 sectors of 512 bytes a track, so the
             // layout itself has to be refused.
             disk = d88::fs::diskCopyOfFlat({80, 2, 9, 2}, {});
         },
         putting("A.BIN"), "not an N88-BASIC layout: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskCopy disk = formatted(media);
        ASSERT_TRUE(put(disk, request("old.bin", {1})));
        ASSERT_TRUE(put(disk, request("OTHER.BIN", {2})));
        c.damage(disk);
        // The copy is taken after the damage, so the comparison shows what the refused change did
        // and not what the damage did.
        const DiskCopy before = disk;
        std::string refusal;
        EXPECT_FALSE(c.change(disk, &refusal));
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        EXPECT_EQ(disk.bytes, before.bytes);
    }
}

// A cluster with a sector that can't be read whole is never taken; the disk
// fills to its last usable cluster.
TEST(N88BasicWrite, UnsoundClustersAreSkippedAndTheDiskFillsToItsLastCluster) {
    for (const MediaCase& media : kMedia) {
        SCOPED_TRACE(media.media);
        DiskCopy disk = formatted(media);
        const std::int32_t skipped = media.firstTaken[0];
        // This is the cluster's last sector, on 2D (72 + 1) * 8 - 1 = 583. One byte of data would
        // not even reach it, yet the whole cluster must be passed over.
        markUnsound(disk, (skipped + 1) * media.clusterSectors - 1);
        ASSERT_TRUE(put(disk, request("ONE.BIN", {1})));
        EXPECT_EQ(firstClusters(disk, media), std::vector<std::int32_t>{media.firstTaken[1]});
        // The cluster is skipped because of the copy's flag and is not written into the FAT, where
        // it still looks free.
        EXPECT_EQ(fat(disk, media)[skipped], 0xFF);
        // The 2 are the skipped cluster and the one ONE.BIN holds, which leaves 156 clusters on
        // 2D.
        const std::int64_t usable =
            media.clusters - (media.reservedClusters[1] - media.reservedClusters[0] + 1) - 2;
        // The data fills the usable clusters to the last byte, so this put succeeds only if every
        // one of them is found.
        const Bytes all = randomBytes(static_cast<std::size_t>(usable * clusterBytes(media)), 3);
        ASSERT_TRUE(put(disk, request("ALL.BIN", all)));
        std::string refusal;
        EXPECT_FALSE(n88basic::put(disk, request("MORE.BIN", {1}), &refusal));
        // The skipped cluster is not counted as room, although its FAT value says free.
        EXPECT_EQ(refusal, "no room: 0 bytes free, 1 needed");
        EXPECT_EQ(fat(disk, media)[skipped], 0xFF);
        const auto back = readBack(disk);
        EXPECT_EQ(back->bytesOf("ALL.BIN"), all);
        // The reader goes by the FAT and knows nothing of the flag, so it counts the skipped
        // cluster as free.
        EXPECT_EQ(back->volume.freeClusters, 1);
    }
}

// rm marks the entry deleted and frees its chain in all three FATs; mv
// changes the name only.
TEST(N88BasicWrite, RemoveAndMoveChangeOnlyTheirEntryAndChain) {
    const MediaCase& media = kMedia[0];
    DiskCopy disk = formatted(media);
    ASSERT_TRUE(put(disk, request("keep.bin", {1})));
    ASSERT_TRUE(put(disk, request("gone.bin", Bytes(5000, 2))));  // 73, 76, 77
    std::string refusal;
    // The file was put as keep.bin, so finding it as KEEP.BIN shows that names are matched without
    // regard to case.
    ASSERT_TRUE(n88basic::move(disk, "KEEP.BIN", "Kept.b", &refusal)) << refusal;
    // Here old and new name differ in case alone. The file must not count as another one that
    // already has the name.
    ASSERT_TRUE(n88basic::move(disk, "kept.b", "KEPT.B", &refusal)) << refusal;
    ASSERT_TRUE(n88basic::remove(disk, "GONE.BIN", false, &refusal)) << refusal;
    const std::uint8_t* entries = disk.sector(systemSector(media));
    // Six bytes of name and three of extension, padded with spaces, then the attribute and the
    // first cluster, 0x48 = 72. The attribute stays 0x01 though the extension is no longer bin, so
    // a rename does not change the type.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries), 11),
              std::string("KEPT  B  ") + "\x01\x48");
    EXPECT_EQ(entries[16], 0x00);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries) + 17, 10),
              std::string("one  bin\x01I"));
    for (std::int32_t copy = 0; copy < 3; ++copy) {
        const std::uint8_t* table = disk.sector(fatSector(media, copy));
        // The chain of the file that was kept must be untouched in each copy: one cluster with one
        // sector used.
        EXPECT_EQ(table[72], 0xC1) << copy;
        for (const std::int32_t cluster : {73, 76, 77}) {
            EXPECT_EQ(table[cluster], 0xFF) << copy << " " << cluster;
        }
    }
    const auto back = readBack(disk);
    EXPECT_EQ(back->paths(), std::vector<std::string>{"KEPT.B"});
    for (const d88::Finding& finding : d88::fs::checkVolume(back->volume)) {
        // The entry left behind may be reported as recoverable; a finding with any other code is a
        // failure.
        EXPECT_EQ(std::string(finding.code), "deleted-file-recoverable") << finding.message;
    }
}

// Random puts, removals and renames against a model of the files, on every
// media: after each step the reader lists what the model holds, with its
// bytes, every FAT copy is the same, and the check finds nothing.
TEST(N88BasicWrite, RandomChangesKeepTheDiskAsTheModelSays) {
    for (const MediaCase& media : kMedia) {
        SCOPED_TRACE(media.media);
        DiskCopy disk = formatted(media);
        std::map<std::string, Bytes> model;  // upper-case name to bytes as read back
        // A fixed seed makes each run take the same steps, so the step number in a failure message
        // is enough to find it again. Taking the remainder keeps the choices the same with every
        // standard library, which the library's distributions do not promise.
        std::mt19937 random(20261225);
        const auto pick = [&random](std::size_t count) {
            return static_cast<std::size_t>(random() % count);
        };
        // The sizes lie on and around the edges: none, one byte, a sector less one, exact and one
        // over, a whole 2D cluster, and one byte over two of them. The largest can fill the 1D
        // disk when several names hold it.
        const std::size_t sizes[] = {0, 1, 255, 256, 257, 2048, 4097, 30000};
        for (int step = 0; step < 80; ++step) {
            const DiskCopy before = disk;
            // There are just eight names, so puts, removals and renames often meet a file that
            // exists.
            const std::string name = "F" + std::to_string(pick(8)) + ".BIN";
            std::string refusal;
            std::string what = std::to_string(step) + ": ";
            bool done = false;
            const std::size_t operation = pick(3);
            if (operation == 0) {
                PutRequest made =
                    request(name, randomBytes(sizes[pick(8)], static_cast<unsigned>(step)));
                made.replace = pick(2) == 0;
                what += "put " + name;
                done = n88basic::put(disk, made, &refusal);
                // A put should succeed when it may replace or the name is new. Running out of room
                // is the one other refusal allowed, and it is told by its text since the model
                // does not count clusters.
                EXPECT_EQ(done,
                          (made.replace || model.count(name) == 0) && refusal.find("no room") != 0)
                    << what << ": " << refusal;
                if (done) {
                    Bytes wanted = made.data;
                    // The model holds what the reader will return: zeros up to a whole sector and
                    // at least one sector, so 0 bytes become 256 and 257 become 512.
                    wanted.resize(std::max<std::size_t>(1, (wanted.size() + 255) / 256) * 256, 0);
                    model[name] = wanted;
                }
            } else if (operation == 1) {
                what += "rm " + name;
                done = n88basic::remove(disk, name, false, &refusal);
                // Erasing returns 1 only if the model had the file, so this line both updates the
                // model and says whether the removal should have worked.
                EXPECT_EQ(done, model.erase(name) == 1) << what << ": " << refusal;
            } else {
                const std::string to = "F" + std::to_string(pick(8)) + ".BIN";
                what += "mv " + name + " " + to;
                done = n88basic::move(disk, name, to, &refusal);
                // Renaming a file to its own name succeeds; any other name in use is refused.
                EXPECT_EQ(done, model.count(name) == 1 && (to == name || model.count(to) == 0))
                    << what << ": " << refusal;
                if (done) {
                    // The bytes are copied before the erase, so that a rename to the same name
                    // keeps them.
                    const Bytes moved = model[name];
                    model.erase(name);
                    model[to] = moved;
                }
            }
            if (!done) {
                EXPECT_EQ(disk.bytes, before.bytes) << what;
            }
            // Checked after refused steps too: a change that reached only some of the copies would
            // make the next put fail.
            for (std::int32_t copy = 1; copy < 3; ++copy) {
                EXPECT_EQ(sectorBytes(disk, fatSector(media, copy)),
                          sectorBytes(disk, fatSector(media, 0)))
                    << what;
            }
            const auto back = readBack(disk);
            std::vector<std::string> names;
            // The map hands out its names sorted, so the reader's list, which need not come in
            // that order, is sorted before the two are compared.
            for (const auto& [path, bytes] : model) {
                names.push_back(path);
                EXPECT_EQ(back->bytesOf(path), bytes) << path << " after " << what;
            }
            std::vector<std::string> listed = back->paths();
            std::sort(listed.begin(), listed.end());
            // ASSERT ends the test here, because once the lists differ the later steps would just
            // repeat the same fault.
            ASSERT_EQ(listed, names) << "after " << what;
            for (const d88::Finding& finding : d88::fs::checkVolume(back->volume)) {
                EXPECT_EQ(std::string(finding.code), "deleted-file-recoverable")
                    << finding.message << " after " << what;
            }
        }
    }
}

}  // namespace
