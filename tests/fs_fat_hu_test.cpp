// The FAT12 and Hu-BASIC readers on disks built in code: directories of
// more than a sector, deep and damaged directories, the names a listing
// shows, the numbers an entry gives, and what detection must not take for
// either family.
#include <d88/fs/file_system.h>
#include <gtest/gtest.h>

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

}  // namespace
