// Runs the real vornask in a fresh directory and checks its output streams,
// exit status and every file it leaves, byte for byte.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "test_support.h"

namespace {

RunResult runVornask(const std::string& workDir, const std::vector<std::string>& args) {
    return runProgram(VORNASK_PATH, workDir, args);
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

const char* const kNames[] = {"PROG", "MUS00", "MUS01", "MUS02", "MUS03"};
const std::string kProgress =
    "cutting ... PROG\ncutting ... MUS00\ncutting ... MUS01\ncutting ... MUS02\ncutting ... "
    "MUS03\n";

Bytes sectors(std::int32_t c, std::int32_t h, std::int32_t first, std::int32_t last) {
    Bytes all;
    for (std::int32_t r = first; r <= last; ++r) {
        const Bytes one = sectorData(c, h, r, 256);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// What each file holds when its run is complete.
std::vector<Bytes> completeFiles() {
    return {concat({sectors(17, 1, 1, 16), sectors(18, 0, 1, 16), sectors(18, 1, 1, 16),
                    sectors(19, 0, 1, 16)}),
            sectors(22, 1, 1, 9), sectors(22, 1, 10, 11), sectors(22, 1, 12, 12),
            sectors(22, 1, 13, 13)};
}

void expectFiles(const std::string& dir, const std::vector<Bytes>& wanted, const char* label) {
    for (std::size_t i = 0; i < 5; ++i) {
        bool ok = false;
        const Bytes got = readFile(dir + "/" + kNames[i], &ok);
        EXPECT_TRUE(ok) << label << ": " << kNames[i] << " missing";
        EXPECT_TRUE(bytesEqual(wanted[i], got)) << label << ": " << kNames[i];
    }
}

class VornaskTest : public ::testing::Test {
protected:
    std::string image(const Bytes& bytes) { return inputs.write("image.d88", bytes); }
    RunResult run(const std::vector<std::string>& args) { return runVornask(work.path(), args); }

    TempDir inputs;
    TempDir work;
};

TEST_F(VornaskTest, FullImageGivesFiveExactFiles) {
    DiskBuilder disk = regular2dDisk();
    // Sectors bigger than 256 bytes give only their first 256, and a track's
    // records need not be in sector order.
    std::vector<SectorRecord> cylinder18 = regularTrack(18, 0, 1, 16);
    for (SectorRecord& record : cylinder18) {
        record.data.resize(300, 0xAB);
    }
    std::vector<SectorRecord> cylinder22 = regularTrack(22, 1, 1, 16);
    std::swap(cylinder22[0], cylinder22[15]);
    std::swap(cylinder22[9], cylinder22[12]);
    disk.track(36, cylinder18).track(45, cylinder22);
    const RunResult result = run({image(disk.bytes())});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.out, kProgress);
    EXPECT_EQ(result.err, "");
    expectFiles(work.path(), completeFiles(), "full image");
    EXPECT_EQ(entries(work.path()), std::set<std::string>(std::begin(kNames), std::end(kNames)));
}

TEST_F(VornaskTest, WrongArgumentCountShowsUsage) {
    const std::string path = image(regular2dDisk().bytes());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{path, path}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 1) << args.size() << result.command;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Usage: vornask [d88file]\n");
        EXPECT_TRUE(entries(work.path()).empty());
    }
}

TEST_F(VornaskTest, ImageThatCannotBeOpenedIsReportedInShiftJis) {
    const unsigned char message[] = {0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8B, 0x82, 0xF0,
                                     0x83, 0x49, 0x81, 0x5B, 0x83, 0x76, 0x83, 0x93, 0x82, 0xC5,
                                     0x82, 0xAB, 0x82, 0xDC, 0x82, 0xB9, 0x82, 0xF1, 0x2E, 0x0A};
    for (const std::string& path : {inputs.file("missing.d88"), inputs.path()}) {
        const RunResult result = run({path});
        EXPECT_EQ(result.status, 1) << path << result.command;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(std::begin(message), std::end(message)));
        EXPECT_TRUE(entries(work.path()).empty());
    }
}

TEST_F(VornaskTest, IncompleteRunsWriteWhatWasFoundAndSaySo) {
    struct Case {
        const char* name;
        Bytes image;
        std::vector<Bytes> files;
        std::string warnings;  // in the order of the rows
    };
    const std::vector<Bytes> full = completeFiles();
    auto without = [](std::int32_t track, std::int32_t missingSector) {
        std::vector<SectorRecord> records;
        for (const SectorRecord& record : regularTrack(track / 2, track % 2, 1, 16)) {
            if (record.r != missingSector) {
                records.push_back(record);
            }
        }
        return regular2dDisk().track(track, records).bytes();
    };
    std::vector<SectorRecord> shortSector = regularTrack(17, 1, 1, 16);
    shortSector[4].data.resize(100);
    const Case cases[] = {
        {"a file shorter than a disk header",
         Bytes(687, 0x55),
         {{}, {}, {}, {}, {}},
         "vornask: PROG: only 0 of 16384 bytes found\n"
         "vornask: MUS00: only 0 of 2304 bytes found\n"
         "vornask: MUS01: only 0 of 512 bytes found\n"
         "vornask: MUS02: only 0 of 256 bytes found\n"
         "vornask: MUS03: only 0 of 256 bytes found\n"},
        {"sector 11 of track 45 missing",
         without(45, 11),
         {full[0], full[1], sectors(22, 1, 10, 10), full[3], full[4]},
         "vornask: MUS01: only 256 of 512 bytes found\n"},
        {"track 37 absent",
         regular2dDisk().trackOffset(37, 0).bytes(),
         {Bytes(full[0].begin(), full[0].begin() + 8192), full[1], full[2], full[3], full[4]},
         "vornask: PROG: only 8192 of 16384 bytes found\n"},
        // Each music file holds nothing of PROG, although the buffer does.
        {"track 45 absent",
         regular2dDisk().trackOffset(45, 0).bytes(),
         {full[0], {}, {}, {}, {}},
         "vornask: MUS00: only 0 of 2304 bytes found\n"
         "vornask: MUS01: only 0 of 512 bytes found\n"
         "vornask: MUS02: only 0 of 256 bytes found\n"
         "vornask: MUS03: only 0 of 256 bytes found\n"},
        {"a short sector in PROG",
         regular2dDisk().track(35, shortSector).bytes(),
         {Bytes(full[0].begin(), full[0].begin() + 1024), full[1], full[2], full[3], full[4]},
         "vornask: PROG: only 1024 of 16384 bytes found\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RunResult result = runVornask(dir.path(), {image(c.image)});
        EXPECT_EQ(result.status, 2) << c.name << result.command;
        EXPECT_EQ(result.out, kProgress) << c.name;
        EXPECT_EQ(result.err, c.warnings) << c.name;
        expectFiles(dir.path(), c.files, c.name);
    }
}

TEST_F(VornaskTest, ExistingOutputFilesAreReplaced) {
    for (const char* name : kNames) {
        work.write(name, Bytes(20000, 0xCC));
    }
    const RunResult result = run({image(regular2dDisk().bytes())});
    EXPECT_EQ(result.status, 0) << result.command;
    EXPECT_EQ(result.err, "");
    expectFiles(work.path(), completeFiles(), "replaced");
    EXPECT_EQ(entries(work.path()).size(), 5u);
}

TEST_F(VornaskTest, OutputThatCannotBeWrittenIsReportedAndTheRestGoOn) {
    ASSERT_EQ(mkdir(work.file("MUS01").c_str(), 0755), 0);
    const RunResult result = run({image(regular2dDisk().bytes())});
    EXPECT_EQ(result.status, 2) << result.command;
    EXPECT_EQ(result.out, kProgress);
    EXPECT_EQ(result.err, std::string("vornask: MUS01: ") + std::strerror(EISDIR) + "\n");
    const std::vector<Bytes> full = completeFiles();
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        EXPECT_TRUE(bytesEqual(full[i], readFile(work.file(kNames[i])))) << kNames[i];
    }
    // No temporary file is left behind.
    EXPECT_EQ(entries(work.path()), std::set<std::string>(std::begin(kNames), std::end(kNames)));
}

}  // namespace
