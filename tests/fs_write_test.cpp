// Hu-BASIC writing on disks held in memory: what format, put, remove,
// makeDirectory and move write, byte for byte, what the reader makes of it,
// and the refusals that leave a disk as it was.
#include <d88/d88_image.h>
#include <d88/fs/disk_copy.h>
#include <d88/fs/families.h>
#include <d88/fs/hu_basic_write.h>
#include <d88/fs/volume_check.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using d88::Geometry;
using d88::fs::DiskCopy;
using d88::fs::PutRequest;
namespace hubasic = d88::fs::hubasic;

// A disk type and where its file system keeps its parts: the first FAT sector, the first directory
// sector and the cluster size in sectors, all counted over the whole disk. The figures depend on
// each other: clusters times clusterSectors must equal the geometry's sector count, as in 2D,
// where 40 * 2 * 16 = 1280 = 80 * 16. The tests take the first sector of a cluster to be cluster *
// clusterSectors.
struct LayoutCase {
    const char* media;
    Geometry geometry;
    std::int32_t fatSector;
    std::int32_t directorySector;
    std::int32_t clusterSectors;
    std::int32_t clusters;
    // Set when a FAT entry is split into a low and a high byte held 128 bytes apart; fatEntry
    // reads both forms.
    bool wideFat;
    // Clusters from 0 up that hold no files, so the first file written to a fresh disk starts at
    // this cluster number: 2 on 2D and 2DD, 3 on 2HD.
    std::int32_t systemClusters;
    std::uint8_t dataFill;
};

// The tests pick layouts by index: kLayouts[0] is the 2D disk with one-byte FAT entries,
// kLayouts[2] the 2HD disk with wide ones. A new row belongs at the end, or the sector and cluster
// numbers written out in those tests stop matching.
const LayoutCase kLayouts[] = {
    {"2D", {40, 2, 16, 1}, 14, 16, 16, 80, false, 2, 0xFF},
    {"2DD", {80, 2, 16, 1}, 14, 16, 16, 160, true, 2, 0xE5},
    {"2HD", {77, 2, 26, 1}, 28, 32, 26, 154, true, 3, 0xE5},
};

// A failed format is reported but the copy is still returned, since gtest's ASSERT macros can't be
// used in a function that returns a value.
DiskCopy formatted(const LayoutCase& layout) {
    DiskCopy disk = d88::fs::diskCopyOfFlat(layout.geometry, {});
    std::string refusal;
    EXPECT_TRUE(hubasic::format(disk, {layout.media, ""}, &refusal)) << refusal;
    return disk;
}

// The FAT entry of a cluster as the layout stores it: (low, high).
std::pair<std::uint8_t, std::uint8_t> fatEntry(const DiskCopy& disk, const LayoutCase& layout,
                                               std::int32_t cluster) {
    const std::uint8_t* fat = disk.sector(layout.fatSector);
    if (!layout.wideFat) {
        return {fat[cluster], 0};
    }
    // A wide FAT comes in blocks of 256 bytes, 128 low bytes and then their 128 high bytes.
    // Cluster 130 has its low byte at 130 / 128 * 256 + 130 % 128 = 258 and its high byte at 386,
    // in the sector after fatSector, so the sectors must lie one after another in memory.
    const std::int32_t at = cluster / 128 * 256 + cluster % 128;
    return {fat[at], fat[at + 128]};
}

// The date is fixed because the tests look for it in the directory entry and in what is read back.
// Directory, type and addresses keep their defaults until a test sets them.
PutRequest request(const std::string& name, const Bytes& data) {
    PutRequest made;
    made.name = name;
    made.data = data;
    made.date = {2024, 3, 5, 13, 7, 0};
    return made;
}

// For puts that must succeed: a refusal is recorded here with its reason, and callers wrap the
// call in ASSERT_TRUE to stop the test as well. Tests that expect a refusal call hubasic::put
// directly.
bool put(DiskCopy& disk, const PutRequest& made) {
    std::string refusal;
    const bool done = hubasic::put(disk, made, &refusal);
    EXPECT_TRUE(done) << made.name << ": " << refusal;
    return done;
}

// The copy as an image, opened and read by the Hu-BASIC reader.
struct ReadBack {
    // Members are destroyed in reverse order, so the volume and the image go before the directory
    // that holds the image's file. Keep dir first.
    TempDir dir;
    d88::D88Image image;
    d88::fs::Volume volume;
};

// Returns nothing so that ASSERT can be used, and fills the caller's object instead. A failed
// ASSERT leaves only this function: the caller goes on with whatever the volume holds by then.
void readBack(const DiskCopy& disk, ReadBack* back) {
    FlatDisk flat = blankFlatDisk(disk.geometry.cylinders, disk.geometry.heads,
                                  disk.geometry.sectors, disk.geometry.sizeCode);
    // Only the bytes go over, not the copy's sound flags, so a sector marked unsound in the copy
    // isn't marked so by this step.
    flat.bytes = disk.bytes;
    const std::string path = back->dir.write("disk.d88", d88Of(flat));
    ASSERT_TRUE(back->image.open(path.c_str()));
    ASSERT_TRUE(back->image.selectDisk(0));
    std::string reason;
    ASSERT_TRUE(d88::fs::openVolume(back->image, "hu-basic", &back->volume, &reason)) << reason;
}

TEST(HuBasicWrite, FormatWritesWhatTheFormatterWrites) {
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.media);
        const DiskCopy disk = formatted(layout);
        for (std::int32_t cluster = 0; cluster < 256; ++cluster) {
            // Cluster 0 holds 0x01 and the other system clusters 0x8F. Numbers past the disk's
            // last cluster are 0x8F too, so that they don't look free: on 2D that is 80 to 255.
            // What is left, 2 to 79 there, is free at 0x00. The high byte is zero throughout.
            const std::uint8_t wanted = cluster == 0                      ? 0x01
                                        : cluster < layout.systemClusters ? 0x8F
                                        : cluster >= layout.clusters      ? 0x8F
                                                                          : 0x00;
            EXPECT_EQ(fatEntry(disk, layout, cluster), std::make_pair(wanted, std::uint8_t{0}))
                << "cluster " << cluster;
        }
        for (std::int32_t i = 0; i < 16; ++i) {
            const std::uint8_t* sector = disk.sector(layout.directorySector + i);
            EXPECT_EQ(Bytes(sector, sector + 256), Bytes(256, 0xFF)) << "directory sector " << i;
        }
        // The last sector of the disk lies in the data area, so it shows the fill byte, which
        // differs between 2D and the other two.
        const std::uint8_t* last = disk.sector(disk.sectorCount() - 1);
        EXPECT_EQ(Bytes(last, last + 256), Bytes(256, layout.dataFill));
        ReadBack back;
        readBack(disk, &back);
        EXPECT_TRUE(back.volume.files.empty());
        EXPECT_EQ(back.volume.freeClusters, layout.clusters - layout.systemClusters);
    }
}

TEST(HuBasicWrite, PutWritesTheEntryTheChainAndTheData) {
    const LayoutCase layout = kLayouts[0];
    DiskCopy disk = formatted(layout);
    // 600 bytes take three sectors of 256, with 168 bytes left over in the last.
    PutRequest binary = request("Hello.bin", randomBytes(600, 1));
    binary.load = 0x3000;
    binary.exec = 0x3010;
    ASSERT_TRUE(put(disk, binary));
    // One byte more than a cluster, so the chain needs a second cluster for a single sector.
    ASSERT_TRUE(put(disk, request("Two.dat", randomBytes(16 * 256 + 1, 2))));
    ASSERT_TRUE(put(disk, request("note.txt", {'A', '\r'})));

    const std::uint8_t* directory = disk.sector(layout.directorySector);
    // The type, 13 bytes of name and 3 of extension, both padded with spaces, then 0x20. From 0x12
    // come size, load and exec, low byte first: 600 is 0x0258, stored 58 02. The date is in BCD,
    // except that 0x32 is month 3 and weekday 2, a Tuesday. The first cluster, 2, is at 0x1E.
    const Bytes firstEntry = {0x01, 'H',  'e',  'l',  'l',  'o',  ' ',  ' ',  ' ',  ' ',  ' ',
                              ' ',  ' ',  ' ',  'b',  'i',  'n',  0x20, 0x58, 0x02, 0x00, 0x30,
                              0x10, 0x30, 0x24, 0x32, 0x05, 0x13, 0x07, 0x00, 0x02, 0x00};
    EXPECT_EQ(Bytes(directory, directory + 32), firstEntry);
    EXPECT_EQ(directory[32], 0x01);  // no extension known to it: binary
    EXPECT_EQ(directory[32 + 0x1E], 0x03);
    EXPECT_EQ(directory[64], 0x04);
    EXPECT_EQ(directory[64 + 0x12], 0x00);  // ASCII files hold no size
    EXPECT_EQ(directory[64 + 0x13], 0x00);
    EXPECT_EQ(directory[64 + 0x1E], 0x05);
    // The byte after the last entry is still the formatter's 0xFF: three puts used three entries
    // of 32 bytes and touched nothing beyond.
    EXPECT_EQ(directory[96], 0xFF);

    // The last cluster of a chain holds 0x80 plus the sectors used less one; an entry below 0x80
    // is the next cluster. So 600 bytes give 0x82, and Two.dat runs 3 to 4 and ends at 0x80 with
    // one sector.
    EXPECT_EQ(fatEntry(disk, layout, 2).first, 0x82);  // three sectors used
    EXPECT_EQ(fatEntry(disk, layout, 3).first, 0x04);
    EXPECT_EQ(fatEntry(disk, layout, 4).first, 0x80);
    EXPECT_EQ(fatEntry(disk, layout, 5).first, 0x80);
    // Cluster 2 starts at sector 2 * 16 = 32. The rest of the last sector used is filled with
    // zeros, not left at the format's 0xFF.
    const std::uint8_t* data = disk.sector(32);
    EXPECT_EQ(Bytes(data, data + 600), binary.data);
    EXPECT_EQ(Bytes(data + 600, data + 768), Bytes(168, 0x00));
    const std::uint8_t* text = disk.sector(5 * 16);
    // The end mark is added by put; the request held only two bytes.
    EXPECT_EQ(Bytes(text, text + 3), (Bytes{'A', '\r', 0x1A}));
}

TEST(HuBasicWrite, WideFatsKeepTheBitsAboveSevenInTheirSecondHalf) {
    const LayoutCase layout = kLayouts[2];
    DiskCopy disk = formatted(layout);
    // 130 clusters of text: the chain passes from cluster 127 to 128.
    const Bytes text(130 * 26 * 256 - 1, 'A');
    ASSERT_TRUE(put(disk, request("long.asc", text)));
    // The low byte keeps seven bits of the next cluster, as its top bit marks the end of a chain.
    // 128 becomes (0, 1) and 129 becomes (1, 1). With the end mark the text fills exactly 130
    // clusters, 3 to 132, so the last entry is 0x80 + 25 for all 26 sectors.
    EXPECT_EQ(fatEntry(disk, layout, 127), std::make_pair(std::uint8_t{0}, std::uint8_t{1}));
    EXPECT_EQ(fatEntry(disk, layout, 128), std::make_pair(std::uint8_t{1}, std::uint8_t{1}));
    EXPECT_EQ(fatEntry(disk, layout, 132),
              std::make_pair(std::uint8_t{0x80 + 25}, std::uint8_t{0}));
    ReadBack back;
    readBack(disk, &back);
    ASSERT_EQ(back.volume.files.size(), 1u);
    Bytes bytes;
    ASSERT_TRUE(d88::fs::readFile(back.volume, back.volume.files[0], &bytes));
    Bytes wanted = text;
    // The mark put added is part of what is read back. It falls on the last byte of the last
    // cluster, so no padding follows it.
    wanted.push_back(0x1A);
    EXPECT_EQ(bytes, wanted);
}

TEST(HuBasicWrite, WhatIsPutReadsBackOnEveryLayout) {
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.media);
        DiskCopy disk = formatted(layout);
        ReadBack blank;
        readBack(disk, &blank);
        // Findings on the empty disk are the baseline: the files may add none to that count.
        const auto foundBlank = d88::fs::checkVolume(blank.volume);
        const std::int32_t cluster = layout.clusterSectors * 256;
        struct File {
            std::string path;
            std::string directory;
            std::string name;
            Bytes data;
        };
        // Sizes around the edges: nothing, one byte, exactly a cluster, one byte over, and a chain
        // of many clusters. The last name is half-width katakana in UTF-8, three bytes a character
        // here, and must come back the same.
        const std::vector<File> files = {
            {"empty.bin", "", "empty.bin", {}},
            {"one.bin", "", "one.bin", {0x42}},
            {"Cluster.BIN", "", "Cluster.BIN", randomBytes(static_cast<std::size_t>(cluster), 3)},
            {"More.bas", "", "More.bas", randomBytes(static_cast<std::size_t>(cluster) + 1, 4)},
            {"SUB/large", "SUB", "large", randomBytes(60000, 5)},
            {"SUB/\xEF\xBD\xB1\xEF\xBD\xB2.bin", "SUB", "\xEF\xBD\xB1\xEF\xBD\xB2.bin", {1, 2}},
        };
        std::string refusal;
        ASSERT_TRUE(hubasic::makeDirectory(disk, "SUB", {2024, 1, 2, 3, 4, 0}, &refusal))
            << refusal;
        for (const File& file : files) {
            PutRequest made = request(file.name, file.data);
            made.directory = file.directory;
            ASSERT_TRUE(put(disk, made));
        }
        ReadBack back;
        readBack(disk, &back);
        // One more than the files put, for SUB itself, which the reader lists as an entry.
        ASSERT_EQ(back.volume.files.size(), files.size() + 1);
        for (const File& file : files) {
            const d88::fs::FileEntry* found = nullptr;
            for (const d88::fs::FileEntry& entry : back.volume.files) {
                found = entry.path == file.path ? &entry : found;
            }
            ASSERT_NE(found, nullptr) << file.path;
            Bytes bytes;
            ASSERT_TRUE(d88::fs::readFile(back.volume, *found, &bytes));
            EXPECT_EQ(bytes, file.data) << file.path;
            EXPECT_TRUE(found->hasDate);
            // The minute comes from request(), 13:07. SUB was made at minute 4, but it isn't in
            // the list checked here.
            EXPECT_EQ(found->date.minute, 7);
        }
        EXPECT_EQ(d88::fs::checkVolume(back.volume).size(), foundBlank.size());
    }
}

TEST(HuBasicWrite, RefusalsSayWhyAndLeaveTheDiskAsItWas) {
    const LayoutCase layout = kLayouts[0];
    DiskCopy base = formatted(layout);
    ASSERT_TRUE(put(base, request("taken.bin", {1})));
    struct Case {
        const char* what;
        std::function<void(DiskCopy&)> prepare;
        PutRequest made;
        const char* reason;
    };
    // Marks all 16 * 8 = 128 root entries as in use by their first byte alone, leaving none free
    // or unwritten.
    const auto fullDirectory = [&layout](DiskCopy& disk) {
        for (std::int32_t i = 0; i < 16; ++i) {
            for (std::int32_t at = 0; at < 256; at += 32) {
                disk.sector(layout.directorySector + i)[at] = 0x01;
            }
        }
    };
    const auto nothing = [](DiskCopy&) {};
    // Expected reasons are matched as parts of the refusal. For the first, taken.bin leaves 77
    // free clusters, 77 * 4096 = 315,392 bytes, while the text needs 78 * 4096 and one byte for
    // its end mark, 319,489. Names may have 13 characters and extensions 3, and TAKEN.bin clashes
    // with taken.bin because case doesn't count.
    const std::vector<Case> cases = {
        {"no room", nothing, request("big.asc", Bytes(78 * 4096, 'x')),
         "no room: 315,392 bytes free, 319,489 needed"},
        {"directory full", fullDirectory, request("new.bin", {1}), "the directory is full"},
        {"name taken", nothing, request("TAKEN.bin", {1}), "name taken: TAKEN.bin"},
        {"name too long", nothing, request("fourteen-chars.bin", {1}), "too long"},
        {"extension too long", nothing, request("a.text", {1}), "too long"},
        {"no mapping", nothing, request("tilde~.bin", {1}), "can't hold"},
        {"kanji", nothing, request("\xE6\xBC\xA2.bin", {1}), "can't hold"},
        {"control byte", nothing, request("a\tb", {1}), "can't hold"},
        {"unsound FAT", [&layout](DiskCopy& disk) { disk.sound[layout.fatSector] = false; },
         request("new.bin", {1}), "a FAT sector can't be read whole: C0 H0 R15"},
        {"unsound directory",
         [&layout](DiskCopy& disk) { disk.sound[layout.directorySector] = false; },
         request("new.bin", {1}), "a directory sector can't be read whole: C0 H1 R1"},
        {"text after its end mark", nothing, request("t.asc", {'a', 0x1A, 'b'}), "0x1A"},
        {"too large for the size field", nothing, request("big.bin", Bytes(65536, 1)), "65,535"},
        {"no such directory", nothing,
         [] {
             PutRequest made = request("x.bin", {1});
             made.directory = "NONE";
             return made;
         }(),
         "no such directory: NONE"},
        {"not a type", nothing,
         [] {
             PutRequest made = request("x.bin", {1});
             made.type = "exe";
             return made;
         }(),
         "not a Hu-BASIC file type"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        DiskCopy disk = base;
        test.prepare(disk);
        // Taken after prepare, so that only what put itself writes would show as a difference.
        const DiskCopy before = disk;
        std::string refusal;
        EXPECT_FALSE(hubasic::put(disk, test.made, &refusal));
        EXPECT_NE(refusal.find(test.reason), std::string::npos) << refusal;
        EXPECT_EQ(disk.bytes, before.bytes);
    }
}

TEST(HuBasicWrite, ClustersWithAnUnsoundSectorAreNeverTaken) {
    const LayoutCase layout = kLayouts[0];
    DiskCopy disk = formatted(layout);
    // Sector 37 lies in cluster 2, the first one put would otherwise use. The cluster stays 0x00
    // in the FAT, and the file goes to cluster 3.
    disk.sound[2 * 16 + 5] = false;
    ASSERT_TRUE(put(disk, request("a.bin", {1})));
    EXPECT_EQ(fatEntry(disk, layout, 2).first, 0x00);
    EXPECT_EQ(fatEntry(disk, layout, 3).first, 0x80);
}

TEST(HuBasicWrite, RemoveAndMoveChangeOnlyTheirEntriesAndChains) {
    const LayoutCase layout = kLayouts[0];
    DiskCopy disk = formatted(layout);
    std::string refusal;
    ASSERT_TRUE(put(disk, request("a.bin", Bytes(5000, 1))));                   // clusters 2, 3
    ASSERT_TRUE(hubasic::makeDirectory(disk, "DIR", {}, &refusal)) << refusal;  // 4
    PutRequest inside = request("in.bin", {2});
    inside.directory = "DIR";
    ASSERT_TRUE(put(disk, inside));  // 5
    // A directory's cluster counts as wholly used: 0x8F is the end of a chain with 16 sectors.
    EXPECT_EQ(fatEntry(disk, layout, 4).first, 0x8F);
    EXPECT_EQ(disk.sector(layout.directorySector)[32], 0x80);

    // One snapshot serves all the refusals below, so none of them may have changed a byte.
    DiskCopy unchanged = disk;
    EXPECT_FALSE(hubasic::remove(disk, "DIR", false, &refusal));
    EXPECT_NE(refusal.find("is a directory"), std::string::npos);
    EXPECT_FALSE(hubasic::remove(disk, "none.bin", false, &refusal));
    EXPECT_EQ(refusal, "no such file: none.bin");
    EXPECT_FALSE(hubasic::move(disk, "DIR", "DIR", &refusal));
    EXPECT_FALSE(hubasic::move(disk, "a.bin", "DIR/in.bin", &refusal));
    EXPECT_EQ(refusal, "name taken: DIR/in.bin");
    EXPECT_EQ(disk.bytes, unchanged.bytes);

    ASSERT_TRUE(hubasic::move(disk, "a.bin", "Renamed.bin", &refusal)) << refusal;
    // Each change replaces the copy's bytes: its sectors are asked for again.
    const auto root = [&disk, &layout] { return disk.sector(layout.directorySector); };
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root() + 1), 16), "Renamed      bin");
    // A target that is an existing directory means moving into it under the same name. The root
    // entry's type becomes 0x00, and a new entry appears in DIR's cluster 4 after in.bin. It still
    // points to cluster 2: the data and its chain stay where they are.
    ASSERT_TRUE(hubasic::move(disk, "Renamed.bin", "DIR", &refusal)) << refusal;
    EXPECT_EQ(root()[0], 0x00);
    EXPECT_EQ(disk.sector(4 * 16)[32], 0x01);
    EXPECT_EQ(disk.sector(4 * 16)[32 + 0x1E], 0x02);

    // With true, a directory goes together with what is in it: clusters 2 and 3 of the moved file,
    // 4 of DIR and 5 of in.bin are all freed.
    ASSERT_TRUE(hubasic::remove(disk, "DIR", true, &refusal)) << refusal;
    EXPECT_EQ(root()[32], 0x00);
    for (const std::int32_t cluster : {2, 3, 4, 5}) {
        EXPECT_EQ(fatEntry(disk, layout, cluster).first, 0x00) << cluster;
    }
    ReadBack back;
    readBack(disk, &back);
    EXPECT_TRUE(back.volume.files.empty());
    EXPECT_EQ(back.volume.freeClusters, 78);
}

// Random puts, removals, new directories and moves against a model of the
// files expected, on every layout: after each step the reader lists what the
// model holds, with its bytes, and the check finds nothing new.
TEST(HuBasicWrite, RandomChangesKeepTheDiskAsTheModelSaysOnEveryLayout) {
    struct Expected {
        bool isDirectory = false;
        Bytes data;
    };
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.media);
        DiskCopy disk = formatted(layout);
        ReadBack blank;
        readBack(disk, &blank);
        const std::size_t foundBlank = d88::fs::checkVolume(blank.volume).size();
        std::map<std::string, Expected> model;  // by path as listed
        // A fixed seed, and a plain remainder in pick instead of a library distribution, give the
        // same steps with every standard library. Adding or reordering calls to pick changes all
        // the steps after it. The count must not be zero.
        std::mt19937 random(20241224);
        const auto pick = [&random](std::size_t count) {
            return static_cast<std::size_t>(random() % count);
        };
        const std::vector<std::size_t> sizes = {0, 1, 255, 256, 257, 4096, 4097, 12000};
        // The root, an empty path, comes first, so the list is never empty and can go straight to
        // pick. New directories are placed in any of these, so they nest.
        const auto directories = [&model] {
            std::vector<std::string> found = {""};
            for (const auto& [path, expected] : model) {
                if (expected.isDirectory) {
                    found.push_back(path);
                }
            }
            return found;
        };
        const auto within = [](const std::string& directory, const std::string& name) {
            return directory.empty() ? name : directory + "/" + name;
        };
        for (int step = 0; step < 120; ++step) {
            const DiskCopy before = disk;
            std::string refusal;
            std::string what;
            bool done = false;
            const std::size_t operation = pick(4);
            if (operation == 0) {
                const std::vector<std::string> inside = directories();
                PutRequest made =
                    request("f" + std::to_string(pick(6)) + ".bin",
                            randomBytes(sizes[pick(sizes.size())], static_cast<unsigned>(step)));
                made.directory = inside[pick(inside.size())];
                const std::string path = within(made.directory, made.name);
                what = "put " + path;
                done = hubasic::put(disk, made, &refusal);
                // The model predicts the result: a put fails only if the path exists or the disk
                // has no room, and that refusal must start with "no room". Any other refusal fails
                // the test.
                EXPECT_EQ(done, model.count(path) == 0 && refusal.find("no room") != 0)
                    << what << ": " << refusal;
                if (done) {
                    model[path] = {false, made.data};
                }
            } else if (operation == 1 && !model.empty()) {
                auto it = model.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(pick(model.size())));
                // A copy, because the loop below erases the entry that the iterator points to.
                const std::string path = it->first;
                what = "rm " + path;
                done = hubasic::remove(disk, path, true, &refusal);
                EXPECT_TRUE(done) << what << ": " << refusal;
                for (auto entry = model.begin(); entry != model.end();) {
                    // The slash keeps the match to what lies under the directory; position 0 makes
                    // rfind a test of the path's start.
                    const bool below =
                        entry->first == path || entry->first.rfind(path + "/", 0) == 0;
                    entry = below ? model.erase(entry) : std::next(entry);
                }
            } else if (operation == 2) {
                const std::vector<std::string> inside = directories();
                const std::string path =
                    within(inside[pick(inside.size())], "D" + std::to_string(pick(3)));
                what = "mkdir " + path;
                done = hubasic::makeDirectory(disk, path, {2024, 1, 1, 0, 0, 0}, &refusal);
                // Nothing is demanded when the path exists already. If the call succeeds then, the
                // model keeps the same directory entry, as names beginning with D are only given
                // to directories.
                if (model.count(path) == 0 && refusal.find("no room") != 0) {
                    EXPECT_TRUE(done) << what << ": " << refusal;
                }
                if (done) {
                    model[path] = {true, {}};
                }
            } else if (operation == 3 && !model.empty()) {
                std::vector<std::string> files;
                for (const auto& [path, expected] : model) {
                    if (!expected.isDirectory) {
                        files.push_back(path);
                    }
                }
                if (files.empty()) {
                    // Only directories exist, so there is nothing to move, and the disk is as the
                    // step before left it.
                    continue;
                }
                const std::string from = files[pick(files.size())];
                const std::vector<std::string> inside = directories();
                const std::string to =
                    within(inside[pick(inside.size())], "m" + std::to_string(pick(4)) + ".bin");
                what = "mv " + from + " " + to;
                done = hubasic::move(disk, from, to, &refusal);
                // Moving a file onto its own path counts as success. A full directory is the one
                // other refusal accepted.
                EXPECT_EQ(done, (model.count(to) == 0 || to == from) &&
                                    refusal.find("full") == std::string::npos)
                    << what << ": " << refusal;
                if (done) {
                    // Copied before the erase, which would destroy the original. This order also
                    // works when from and to are the same: the entry is erased and put back.
                    const Expected moved = model[from];
                    model.erase(from);
                    model[to] = moved;
                }
            }
            // Also holds for steps that did nothing, such as a removal drawn while the model is
            // empty.
            if (!done) {
                EXPECT_EQ(disk.bytes, before.bytes) << what;
            }
            ReadBack back;
            readBack(disk, &back);
            std::map<std::string, Expected> listed;
            for (const d88::fs::FileEntry& file : back.volume.files) {
                Expected got;
                got.isDirectory = file.isDirectory;
                if (!file.isDirectory) {
                    EXPECT_TRUE(d88::fs::readFile(back.volume, file, &got.data));
                }
                listed[file.path] = got;
            }
            // Equal sizes, and each path of the model found in the listing, together mean that
            // both hold the same paths. The ASSERTs end the test at the first step that differs.
            ASSERT_EQ(listed.size(), model.size()) << "after " << what;
            for (const auto& [path, expected] : model) {
                ASSERT_EQ(listed.count(path), 1u) << path << " after " << what;
                EXPECT_EQ(listed[path].isDirectory, expected.isDirectory) << path;
                EXPECT_EQ(listed[path].data, expected.data) << path << " after " << what;
            }
            std::size_t found = 0;
            for (const d88::Finding& finding : d88::fs::checkVolume(back.volume)) {
                // Removed files may be reported as recoverable, which is no damage, so that
                // finding isn't counted. The total of the others must stay at that of the blank
                // disk.
                found += std::string(finding.code) != "deleted-file-recoverable" ? 1 : 0;
            }
            EXPECT_EQ(found, foundBlank) << "after " << what;
        }
    }
}

}  // namespace
