// Runs the real d88fs on CP/M disks: user areas 16 to 31 made by cpmtools and
// listed as cpmls lists them, the format --cpm-format names, and the check's
// status for a file whose extents list a block twice.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

// Each test builds a disk image in its own temporary directory, runs d88fs there as a separate
// program and judges it by exit status and output. The programs run inside that directory, so
// images and files are passed by bare name. Listings are compared as sorted paths, so directory
// order doesn't matter. The first test takes its expected results from cpmtools; the others write
// directory entries by hand and need no outside tool.
class D88fsCpmTest : public ::testing::Test {
protected:
    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    RunResult tool(const std::string& path, const std::vector<std::string>& args) {
        return runProgram(path.c_str(), dir.path(), args);
    }

    // The paths of ls --json, sorted.
    std::vector<std::string> listed(const std::vector<std::string>& args) {
        const RunResult ran = fs(args);
        EXPECT_EQ(0, ran.status) << ran.command << ran.err;
        std::vector<std::string> paths;
        // Output of a failed run may not be JSON, and parsing it would throw. The expectation
        // above has already failed the test, so a caller that wants an empty list can't pass this
        // way.
        if (ran.status != 0) {
            return paths;
        }
        const json document = json::parse(ran.out);
        for (const auto& file : document["files"]) {
            paths.push_back(file["path"]);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempDir dir;
};

TEST_F(D88fsCpmTest, UserAreasUpTo31AreListedAsCpmlsListsThem) {
    const std::string mkfs = onPath("mkfs.cpm");
    const std::string cpmcp = onPath("cpmcp");
    const std::string cpmls = onPath("cpmls");
    if (mkfs.empty() || cpmcp.empty() || cpmls.empty()) {
        GTEST_SKIP() << "cpmtools is not installed";
    }
    writeCpmDiskDefinitions(dir);
    dir.write("cpm.img", Bytes(327680, 0xE5));
    ASSERT_EQ(0, tool(mkfs, {"-f", "x1turbo-2d", "cpm.img"}).status);
    dir.write("one.bin", randomBytes(3000, 8));
    dir.write("two.bin", randomBytes(300, 9));
    // One name in three areas, so only the user number tells those entries apart; 16 and 31 are
    // the ends of the upper range.
    for (const char* target : {"0:SAME.BIN", "16:SAME.BIN", "31:SAME.BIN", "17:OTHER.BIN"}) {
        const RunResult copied =
            tool(cpmcp, {"-f", "x1turbo-2d", "cpm.img",
                         std::strstr(target, "OTHER") != nullptr ? "two.bin" : "one.bin", target});
        ASSERT_EQ(0, copied.status) << copied.command << copied.err;
    }
    // Converted only after the last copy, so that both images hold the same four files.
    ASSERT_EQ(0, runProgram(D88MAKE_PATH, dir.path(), {"cpm.d88", "cpm.img"}).status);
    const RunResult theirs = tool(cpmls, {"-f", "x1turbo-2d", "cpm.img"});
    ASSERT_EQ(0, theirs.status) << theirs.err;
    const std::vector<std::string> wanted = cpmlsPaths(theirs.out);
    EXPECT_EQ(4U, wanted.size()) << theirs.out;
    EXPECT_EQ(wanted, listed({"ls", "--json", "cpm.d88"}));

    const RunResult ours = fs({"cat", "cpm.d88", "31:SAME.BIN"});
    ASSERT_EQ(0, ours.status) << ours.err;
    ASSERT_EQ(0, tool(cpmcp, {"-f", "x1turbo-2d", "cpm.img", "31:SAME.BIN", "theirs"}).status);
    // CP/M counts a file in 128-byte records: 3000 bytes take 24 of them, 3072 bytes, so a copy
    // may be longer than one.bin.
    EXPECT_TRUE(bytesEqual(readFile(dir.file("theirs")), Bytes(ours.out.begin(), ours.out.end())));
}

// A pc88-2d disk whose only file is in directory entry 64: x1turbo-2d's
// directory ends before it.
TEST_F(D88fsCpmTest, TheNamedFormatIsTheOneRead) {
    CpmDisk disk;
    // Directory entries are 32 bytes, so entry 64 starts at byte 2048, just past entries 0 to 63.
    disk.entry(64, 0, "LATE    TXT", 0, 1, {2});
    dir.write("cpm.d88", d88Of(disk.flat));
    EXPECT_EQ(std::vector<std::string>{"LATE.TXT"},
              listed({"ls", "--json", "--fs", "cpm", "--cpm-format", "pc88-2d", "cpm.d88"}));
    EXPECT_EQ(std::vector<std::string>{},
              listed({"ls", "--json", "--fs", "cpm", "--cpm-format", "x1turbo-2d", "cpm.d88"}));
    const RunResult unknown = fs({"ls", "--fs", "cpm", "--cpm-format", "pc99-2d", "cpm.d88"});
    EXPECT_EQ(1, unknown.status);
    EXPECT_EQ(0U, unknown.err.find("d88fs: unknown CP/M format 'pc99-2d'\n")) << unknown.err;
}

TEST_F(D88fsCpmTest, CheckFailsAFileThatListsABlockTwice) {
    CpmDisk disk;
    // 32 records are 4096 bytes, two blocks of 2048, so the size fits the list and the repeat is
    // the only fault.
    disk.entry(0, 0, "TWICE   COM", 0, 32, {2, 2});
    dir.write("cpm.d88", d88Of(disk.flat));
    const RunResult checked = fs({"check", "cpm.d88"});
    EXPECT_EQ(2, checked.status) << checked.out << checked.err;
    EXPECT_EQ("error cross-linked disk 0: TWICE.COM lists 1 cluster more than once: 2\n",
              checked.out);
}

}  // namespace
