// The FAT12 and Hu-BASIC readers on disks built in code: directories of
// more than a sector, deep and damaged directories, the names a listing
// shows, the numbers an entry gives, and what detection must not take for
// either family.
#include <d88/fs/file_system.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using d88::fs::FileEntry;
using d88::fs::Volume;

// An image of one disk, its file system read (or only named, with
// detectFamily).
class Opened {
public:
    explicit Opened(const FlatDisk& flat, const char* family = nullptr) {
        path = directory.write("disk.d88", d88Of(flat));
        EXPECT_TRUE(image.open(path.c_str()));
        EXPECT_TRUE(image.selectDisk(0));
        opened = d88::fs::openVolume(image, family, &volume, &reason);
    }

    const FileEntry* file(const std::string& filePath) const {
        for (const FileEntry& entry : volume.files) {
            if (entry.path == filePath) {
                return &entry;
            }
        }
        return nullptr;
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> all;
        for (const FileEntry& entry : volume.files) {
            all.push_back(entry.path);
        }
        return all;
    }

    std::vector<std::string> findingCodes() const {
        std::vector<std::string> codes;
        for (const d88::Finding& finding : volume.findings) {
            codes.push_back(finding.code);
        }
        return codes;
    }

    TempDir directory;
    std::string path;
    d88::D88Image image;
    Volume volume;
    std::string reason;
    bool opened = false;
};

TEST(Directories, EveryClusterOfASubdirectoryIsRead) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> clusters;  // the subdirectory's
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
        for (const std::int32_t cluster : test.clusters) {
            std::memset(disk.flat.sector(cluster * 16), 0xFF, 16 * 256);
        }
        disk.store(test.clusters, Bytes(test.clusters.size() * 16 * 256, 0xFF));
        disk.entry(0, 0x01, "First", "Bin", 1, 10, 2);
        disk.store({10}, {1});
        // Slots past a cluster's 128 are in the next cluster of the chain.
        const std::int32_t slot = test.lastSlot % 128;
        const std::int32_t cluster = test.clusters[static_cast<std::size_t>(test.lastSlot / 128)];
        for (std::int32_t s = 1; s < test.lastSlot; ++s) {
            disk.entryBytes(s % 128, test.clusters[static_cast<std::size_t>(s / 128)])[0] = 0x00;
        }
        disk.entry(slot, 0x01, "Last", "Bin", 1, 11, cluster);
        disk.store({11}, {2});
        Opened opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        EXPECT_EQ((std::vector<std::string>{"Sub", "Sub/First.Bin", "Sub/Last.Bin"}),
                  opened.paths())
            << test.name;
        EXPECT_TRUE(opened.file("Sub")->problems.empty()) << test.name;
        EXPECT_TRUE(opened.volume.findings.empty()) << test.name;
    }
}

// The units as stored, UTF-16LE, in hex as the layer writes it.
std::string unitsHex(const std::u16string& name) {
    std::string hex;
    char text[8];
    for (const char16_t unit : name) {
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
    EXPECT_EQ("6200610063006b002f0073006c00610073006800", unitsHex(u"back/slash"));
    for (const Case& test : cases) {
        Fat12Disk disk(80);
        disk.entry(Fat12Disk::kRootSector,
                   disk.longName(Fat12Disk::kRootSector, 0, test.name, "NAME    TXT"),
                   "NAME    TXT", 0x20, 2, 0);
        Opened opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.shown << ": " << opened.reason;
        EXPECT_EQ(std::vector<std::string>{test.shown}, opened.paths());
        ASSERT_EQ(1U, opened.volume.files.size());
        EXPECT_EQ(unitsHex(test.name), opened.volume.files[0].longNameHex) << test.shown;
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
        std::string message;  // "" for none of code
        std::int32_t freeClusters;
    };
    const std::int32_t clusters = 2847;
    const Case cases[] = {
        {"copies alike", [](Fat12Disk&) {}, "fat-copies-differ", "", clusters - 1},
        {"second copy differs", [](Fat12Disk& disk) { disk.flat.sector(10)[40] = 0x12; },
         "fat-copies-differ", "the 2 FAT copies are not the same: copy 1 is used", clusters - 1},
        // The first copy's unreadable sector comes from the second.
        {"each copy used",
         [](Fat12Disk& disk) {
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
        disk.setFat(2, 0xFFF);
        test.change(disk);
        Opened opened(disk.flat);
        ASSERT_TRUE(opened.opened) << test.name << ": " << opened.reason;
        std::vector<std::string> messages;
        for (const d88::Finding& finding : opened.volume.findings) {
            if (finding.code == std::string(test.code)) {
                messages.push_back(finding.message);
            }
        }
        EXPECT_EQ(test.message.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{test.message},
                  messages)
            << test.name;
        EXPECT_EQ(test.freeClusters, opened.volume.freeClusters) << test.name;
        EXPECT_EQ(clusters, opened.volume.clusters) << test.name;
    }
}

}  // namespace
