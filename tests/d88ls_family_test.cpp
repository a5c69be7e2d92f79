// Runs the real d88ls on file systems whose files can't all be read: the
// family it names, and its counts, are those of the sound disk, as naming
// reads no more than the verdict needs.
#include <nlohmann/json.hpp>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using nlohmann::json;

// Builds pairs of disk images in code, one sound and one with sectors that carry a CRC error or
// are left out, and expects d88ls to describe both alike. The cases cover FAT12, Hu-BASIC,
// N88-BASIC and F-BASIC. Each disk goes through d88Of into an image file, which d88ls lists twice,
// as text and as JSON. The sound disk's answer is the yardstick for the damaged one, so no counts
// are written down here.
constexpr std::uint8_t kDataCrcError = 0xB0;
// The first sector of an F-BASIC 2D disk's directory.
constexpr std::int32_t kFBasicDirectorySector = 35;

class D88lsFamilyTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }
    // The first line of the listing and the disk's "filesystem" of --json.
    std::pair<std::string, json> named(const Bytes& image) {
        // Each call overwrites the image of the call before; both runs on that one have ended by
        // then.
        const std::string path = dir.write("disk.d88", image);
        const std::string text = run({path}).out;
        const json document = json::parse(run({"--json", path}).out);
        return {text.substr(0, text.find('\n')), document.at("disks").at(0).at("filesystem")};
    }

    TempDir dir;
};

// SUB is a directory in cluster 3, so INNER.TXT is found only by reading that cluster. Each chain
// is one cluster long, ended at once by 0xFFF.
Fat12Disk twoFiles() {
    Fat12Disk disk(3);
    disk.entry(Fat12Disk::kRootSector, 0, "FIRST   BIN", 0x20, 2, 512);
    disk.setFat(2, 0xFFF);
    disk.entry(Fat12Disk::kRootSector, 1, "SUB        ", 0x10, 3, 0);
    disk.setFat(3, 0xFFF);
    disk.entry(Fat12Disk::sectorOf(3), 0, "INNER   TXT", 0x20, 4, 100);
    disk.setFat(4, 0xFFF);
    return disk;
}

HuBasicDisk threeFiles() {
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Game", "Bin", 300, 2);
    disk.store({2, 3}, Bytes(300, 'g'));
    disk.entry(1, 0x04, "Text", "Asc", 10, 4);
    disk.store({4}, Bytes(10, 't'));
    disk.entry(2, 0x01, "Tail", "Bin", 1, 5);
    disk.store({5}, Bytes{'x'});
    return disk;
}

TEST_F(D88lsFamilyTest, DamagedFilesLeaveTheFamilyAndItsCountsAsTheyAre) {
    struct Case {
        const char* name;
        FlatDisk sound;
        FlatDisk damaged;
        const char* family;
    };
    std::vector<Case> cases;
    {
        Case c{"a FAT12 root directory with a CRC error", twoFiles().flat, twoFiles().flat,
               "fat12"};
        c.damaged.status[Fat12Disk::kRootSector] = kDataCrcError;
        cases.push_back(c);
    }
    {
        Case c{"a FAT12 subdirectory and a file left out", twoFiles().flat, twoFiles().flat,
               "fat12"};
        // Cluster 3 holds the entries of SUB and cluster 2 the data of FIRST.BIN; the root
        // directory that names both stays readable.
        c.damaged.missing[Fat12Disk::sectorOf(3)] = true;
        c.damaged.missing[Fat12Disk::sectorOf(2)] = true;
        cases.push_back(c);
    }
    {
        HuBasicDisk disk = threeFiles();
        Case c{"Hu-BASIC files whose clusters can't be read", disk.flat, disk.flat, "hu-basic"};
        // The loop covers clusters 2 and 3, the whole of Game; Text in cluster 4 and Tail in
        // cluster 5 stay readable.
        for (std::int32_t sector = 0; sector < 2 * disk.clusterSectors(); ++sector) {
            c.damaged.status[2 * disk.clusterSectors() + sector] = kDataCrcError;
        }
        cases.push_back(c);
    }
    {
        N88BasicDisk disk;
        disk.entry(0, "PROG", "BAS", 0x80, 1);
        disk.store({1}, Bytes(100, 'p'));
        Case c{"an N88-BASIC directory with a CRC error", disk.flat, disk.flat, "n88-basic"};
        c.damaged.status[disk.systemSector()] = kDataCrcError;
        cases.push_back(c);
    }
    {
        FBasicDisk disk;
        disk.entry(0, "PROG", 0, false, 1);
        disk.store({1}, Bytes(100, 'p'));
        Case c{"an F-BASIC directory left out", disk.flat, disk.flat, "f-basic"};
        c.damaged.missing[kFBasicDirectorySector] = true;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const auto [soundLine, soundCounts] = named(d88Of(c.sound));
        const auto [damagedLine, damagedCounts] = named(d88Of(c.damaged));
        // Two disks that both went unrecognised would also compare equal, so the sound line must
        // name the family too.
        EXPECT_NE(soundLine.find(std::string(", ") + c.family), std::string::npos)
            << c.name << ": " << soundLine;
        EXPECT_EQ(damagedLine, soundLine) << c.name;
        EXPECT_EQ(damagedCounts, soundCounts) << c.name;
        EXPECT_EQ(damagedCounts.at("name"), c.family) << c.name;
    }
}

}  // namespace
