// A freshly formatted F-BASIC disk found as one.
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

// An image of one disk, its file system read.
struct Opened {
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

    TempDir directory;
    std::string path;
    d88::D88Image image;
    d88::fs::Volume volume;
    std::string reason;
    bool opened = false;
};

// An F-BASIC disk as its formatter leaves it: the ID sector "S  " then
// zeros, the FAT's track 0xFF but for the FAT's first byte, 0xE5 until a
// file is written; the data area 0xE5. Found as F-BASIC without files;
// each miss of it is no file system.
TEST(FBasicDetection, AFreshlyFormattedDiskIsFBasicWithoutFiles) {
    const auto formatted = [](const std::function<void(FlatDisk&)>& change) {
        FlatDisk disk = blankFlatDisk(40, 2, 16, 1, 0xE5);
        std::memset(disk.sector(2), 0x00, 256);
        std::memcpy(disk.sector(2), "S  ", 3);
        std::memset(disk.sector(32), 0xFF, 32 * 256);
        disk.sector(32)[0] = 0xE5;
        change(disk);
        return disk;
    };
    struct Case {
        const char* name;
        FlatDisk disk;
        bool found;
    };
    const Case cases[] = {
        {"as formatted", formatted([](FlatDisk&) {}), true},
        {"first FAT byte 0xE4", formatted([](FlatDisk& disk) { disk.sector(32)[0] = 0xE4; }),
         false},
        {"FAT 0xE5 0xE5", formatted([](FlatDisk& disk) { disk.sector(32)[1] = 0xE5; }), false},
        {"FAT 0xE5 without the ID",
         formatted([](FlatDisk& disk) { std::memset(disk.sector(2), 0xE5, 3); }), false},
    };
    for (const Case& test : cases) {
        Opened opened(test.disk);
        EXPECT_EQ(test.found, opened.opened) << test.name << ": " << opened.reason;
        const char* detected = d88::fs::detectFamily(opened.image);
        EXPECT_EQ(test.found ? "f-basic" : "(none)",
                  std::string(detected != nullptr ? detected : "(none)"))
            << test.name;
        if (test.found && opened.opened) {
            EXPECT_STREQ("f-basic", opened.volume.family);
            EXPECT_TRUE(opened.volume.files.empty()) << test.name;
            EXPECT_EQ(opened.volume.clusters, opened.volume.freeClusters) << test.name;
            EXPECT_TRUE(opened.volume.findings.empty()) << test.name;
        }
    }
    Opened forced(formatted([](FlatDisk&) {}), "f-basic");
    EXPECT_TRUE(forced.opened) << forced.reason;
}

}  // namespace
