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

}  // namespace
