// Reading a file's bytes into a buffer that already holds another file's:
// what get does for every file it writes, one buffer for all of them.
#include <d88/fs/file_system.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "opened_volume.h"
#include "test_support.h"

namespace {

TEST(ReadFile, OneBufferHoldsEachFileAloneWhateverCameBefore) {
    struct Case {
        const char* name;  // 8.3 as stored
        std::uint16_t firstCluster;
        std::int32_t clusters;
        std::uint32_t size;
        bool lastSectorMissing;  // its bytes read as zeros
    };
    // Read in this order: each shorter than the one before it, or the same
    // length with a sector that can't be read.
    const Case cases[] = {
        {"BIG     BIN", 2, 4, 2000, false}, {"GAP     BIN", 6, 4, 2000, true},
        {"MID     BIN", 10, 2, 700, false}, {"EXACT   BIN", 12, 1, 512, false},
        {"ONE     BIN", 13, 1, 1, false},   {"EMPTY   BIN", 0, 0, 0, false},
    };
    Fat12Disk disk(2);
    std::vector<Bytes> wanted;
    std::int32_t slot = 0;
    for (const Case& test : cases) {
        Bytes data(test.size);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(test.firstCluster * 31 + i * 7 + 1);
        }
        for (std::int32_t i = 0; i < test.clusters; ++i) {
            const std::int32_t cluster = test.firstCluster + i;
            const std::size_t from = static_cast<std::size_t>(i) * 512;
            std::memcpy(disk.flat.sector(Fat12Disk::sectorOf(cluster)), data.data() + from,
                        std::min<std::size_t>(512, data.size() - from));
            disk.setFat(cluster,
                        static_cast<std::uint16_t>(i + 1 < test.clusters ? cluster + 1 : 0xFFF));
        }
        if (test.lastSectorMissing) {
            const std::int32_t last = test.firstCluster + test.clusters - 1;
            disk.flat.missing[Fat12Disk::sectorOf(last)] = true;
            std::fill(data.begin() + (test.clusters - 1) * 512, data.end(), 0);
        }
        disk.entry(Fat12Disk::kRootSector, slot++, test.name, 0x20, test.firstCluster, test.size);
        wanted.push_back(data);
    }
    OpenedVolume opened(disk.flat);
    ASSERT_TRUE(opened.opened) << opened.reason;
    Bytes bytes(3000, 0xAA);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name(cases[i].name);
        const std::string path = name.substr(0, name.find(' ')) + ".BIN";
        const d88::fs::FileEntry* file = opened.file(path);
        ASSERT_NE(nullptr, file) << path;
        EXPECT_TRUE(d88::fs::readFile(opened.volume, *file, &bytes)) << path;
        EXPECT_TRUE(bytesEqual(wanted[i], bytes)) << path;
    }
}

}  // namespace
