// What the cheaper reading of a disk keeps must give what was read before:
// the FAT decoded two clusters at a time as one at a time, and the readers
// a change borrows never shared by two changes.
#include <d88/fs/fat12_layout.h>
#include <d88/fs/hu_basic_write.h>

#include <memory>

#include "support/disk_change.h"
#include "test_support.h"

namespace {

using d88::fs::fat12_layout::decodeFat;

// A cluster's 12-bit value, read from its own bytes alone.
std::int32_t valueOfOne(const Bytes& fat, std::int64_t cluster) {
    const std::size_t at = static_cast<std::size_t>(cluster * 3 / 2);
    return (cluster & 1) != 0 ? (fat[at] >> 4) | (fat[at + 1] << 4)
                              : fat[at] | ((fat[at + 1] & 0x0F) << 8);
}

TEST(Fat12Decode, PairsGiveWhatOneClusterAtATimeGivesWhereverTheFatEnds) {
    Bytes fat(16);
    for (std::size_t i = 0; i < fat.size(); ++i) {
        fat[i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
    }
    constexpr std::int32_t kUnset = -1;
    // Every count of clusters against every length of FAT bytes, so that
    // the pairs end on each side of a cluster and of the FAT's last byte.
    for (std::size_t clusters = 0; clusters <= 10; ++clusters) {
        for (std::int64_t fatBytes = 0; fatBytes <= static_cast<std::int64_t>(fat.size());
             ++fatBytes) {
            SCOPED_TRACE(std::to_string(clusters) + " clusters, " + std::to_string(fatBytes) +
                         " FAT bytes");
            std::vector<std::int32_t> values(clusters, kUnset);
            const std::size_t decoded = decodeFat(fat.data(), fatBytes, values);
            std::size_t whole = 0;
            while (whole < clusters && static_cast<std::int64_t>(whole * 3 / 2 + 1) < fatBytes) {
                ++whole;
            }
            EXPECT_EQ(decoded, whole);
            for (std::size_t cluster = 0; cluster < clusters; ++cluster) {
                EXPECT_EQ(values[cluster], cluster < whole
                                               ? valueOfOne(fat, static_cast<std::int64_t>(cluster))
                                               : kUnset)
                    << "cluster " << cluster;
            }
        }
    }
}

// More changes open at once than the readers kept for them: each reads,
// changes and checks its own image, and no other.
TEST(DiskChangeReaders, ChangesOpenAtOnceEachChangeTheirOwnImage) {
    TempDir dir;
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
    std::vector<std::unique_ptr<d88::tools::DiskChange>> changes;
    for (const std::string& name : names) {
        const std::string image = name + ".d88";
        const RunResult made = runProgram(D88FS_PATH, dir.path(),
                                          {"mkfs", "--fs", "hu-basic", "--media", "2D", image});
        ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
        d88::tools::DiskChangeTarget target;
        target.image = dir.file(image);
        changes.push_back(std::make_unique<d88::tools::DiskChange>());
        std::string refusal;
        ASSERT_TRUE(changes.back()->open(target, &refusal)) << refusal;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        std::string refusal;
        const Bytes data = randomBytes(3000, static_cast<std::uint32_t>(i + 1));
        EXPECT_TRUE(changes[i]->apply(
            [&](const std::string&, d88::fs::DiskCopy& disk, d88::tools::ExpectedFiles* expected,
                std::string* why) {
                d88::fs::PutRequest request;
                request.name = names[i];
                request.data = data;
                expected->present.push_back({names[i], false, data});
                return d88::fs::hubasic::put(disk, request, why);
            },
            &refusal))
            << refusal;
    }
    changes.clear();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RunResult listed = runProgram(D88FS_PATH, dir.path(), {"ls", name + ".d88"});
        ASSERT_EQ(listed.status, 0) << listed.command << "\n" << listed.err;
        for (const std::string& other : names) {
            EXPECT_EQ(listed.out.find(other) != std::string::npos, other == name)
                << other << " in\n"
                << listed.out;
        }
    }
}

}  // namespace
