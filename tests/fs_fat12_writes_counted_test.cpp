// The FAT12 writer's count of the sectors it writes: the write transaction
// compares only those with the disk as read, so one it misses would be lost.
#include <d88/fs/disk_copy.h>
#include <d88/fs/fat12_write.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

using d88::fs::DiskCopy;
namespace fat12 = d88::fs::fat12;

// The bytes run 1, 8, 15 and so on. As 7 is odd, they take all 256 values before they repeat, so
// no full data sector is a single repeated value.
d88::fs::PutRequest request(const std::string& name, std::size_t size) {
    d88::fs::PutRequest made;
    made.name = name;
    made.data.assign(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        made.data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    made.date = {2024, 3, 5, 13, 7, 0};
    return made;
}

TEST(Fat12WritesCounted, EverySectorAChangeWritesIsCounted) {
    using Change = std::function<bool(DiskCopy&, std::string*)>;
    // prepare runs before the copy to compare with is taken and change after it, so only the
    // writes of change are under test.
    struct Case {
        const char* what;
        const char* media;
        Change prepare;
        Change change;
    };
    const Change nothing = [](DiskCopy&, std::string*) { return true; };
    // Captures by value: name may refer to a temporary string that is gone by the time the
    // returned function runs.
    const auto putFile = [](const std::string& name, std::size_t size) {
        return [name, size](DiskCopy& disk, std::string* refusal) {
            return fat12::put(disk, request(name, size), refusal);
        };
    };
    const std::vector<Case> cases = {
        {"a file of clusters of two sectors", "2DD", nothing, putFile("A.BIN", 5000)},
        {"a file reaching the FAT's second sector", "2HD-1024", nothing,
         putFile("BIG.BIN", 900 * 1024)},
        {"a directory", "2DD", nothing,
         [](DiskCopy& disk, std::string* refusal) {
             return fat12::makeDirectory(disk, "SUB", {2024, 1, 2, 3, 4, 0}, refusal);
         }},
        {"a removal", "2DD", putFile("A.BIN", 5000),
         [](DiskCopy& disk, std::string* refusal) {
             return fat12::remove(disk, "A.BIN", false, refusal);
         }},
        {"a move", "2DD", putFile("A.BIN", 5000),
         [](DiskCopy& disk, std::string* refusal) {
             return fat12::move(disk, "A.BIN", "B.BIN", refusal);
         }},
    };
    for (const Case& c : cases) {
        d88::Geometry geometry;
        ASSERT_TRUE(fat12::geometryOfMedia(c.media, &geometry)) << c.what;
        DiskCopy disk = d88::fs::diskCopyOfFlat(geometry, {});
        std::string refusal;
        ASSERT_TRUE(fat12::format(disk, {c.media, ""}, &refusal)) << c.what << ": " << refusal;
        ASSERT_TRUE(c.prepare(disk, &refusal)) << c.what << ": " << refusal;
        // The copy and the emptied list belong together, after prepare. Were the list kept, the
        // sectors that putFile wrote in prepare could hide a removal that failed to count the same
        // ones.
        const DiskCopy was = disk;
        disk.written.clear();
        ASSERT_TRUE(c.change(disk, &refusal)) << c.what << ": " << refusal;
        EXPECT_TRUE(disk.writesCounted) << c.what;
        // As a set, a sector listed twice is held once, so count gives 0 or 1.
        const std::set<std::int64_t> counted(disk.written.begin(), disk.written.end());
        std::int32_t changed = 0;
        for (std::int64_t lsn = 0; lsn < disk.sectorCount(); ++lsn) {
            // Checked one way only: a changed sector must be counted, while a counted one may be
            // unchanged, as when the same bytes are written again.
            if (std::memcmp(disk.sector(lsn), was.sector(lsn),
                            static_cast<std::size_t>(disk.sectorSize())) != 0) {
                ++changed;
                EXPECT_EQ(1u, counted.count(lsn)) << c.what << ": sector " << lsn;
            }
        }
        // Without this, a change that altered nothing would pass, as the loop would have had
        // nothing to check.
        EXPECT_GT(changed, 0) << c.what;
    }
}

}  // namespace
