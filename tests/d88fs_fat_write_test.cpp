// Runs the real d88fs mkfs, put, mkdir, mv and rm on FAT12 images and checks
// each result with mtools and dosfstools, which read the disk d88raw makes
// flat: mdir lists what was put, mcopy gives its bytes, fsck.fat finds
// nothing.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class D88fsFatWriteTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("MTOOLS_SKIP_CHECK", "1", 1); }

    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    RunResult tool(const std::string& path, const std::vector<std::string>& args) {
        return runProgram(path.c_str(), dir.path(), args);
    }

    TempDir dir;
};

// Each layout mkfs formats, then a day's changes: files of the sizes that
// fall on cluster edges, a long and a Japanese name, a subdirectory, a
// rename, a move and a removal. After the changes mtools and fsck.fat must
// agree with what was asked.
TEST_F(D88fsFatWriteTest, WhatIsWrittenIsWhatMtoolsReads) {
    const std::string mdir = onPath("mdir");
    const std::string mcopy = onPath("mcopy");
    const std::string fsck = onPath("fsck.fat");
    if (mdir.empty() || mcopy.empty() || fsck.empty()) {
        GTEST_SKIP() << "mtools or dosfstools is not installed";
    }
    struct Layout {
        const char* media;
        std::size_t clusterBytes;
    };
    const Layout layouts[] = {{"2DD", 1024}, {"2HD", 512}, {"2HD-1.2M", 512}, {"2HD-1024", 1024}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.media);
        const std::string image = std::string("fat-") + layout.media + ".d88";
        const RunResult made = fs({"mkfs", "--fs", "fat12", "--media", layout.media, image});
        ASSERT_EQ(0, made.status) << made.command << "\n" << made.err;

        // The disk's paths (as mdir -/ -b shows them) and their bytes.
        const std::map<std::string, Bytes> host = {
            {"EMPTY.BIN", {}},
            {"ONE.BIN", randomBytes(1, 1)},
            {"CLUSTER.BIN", randomBytes(layout.clusterBytes, 2)},
            {"CLUSTER1.BIN", randomBytes(layout.clusterBytes + 1, 3)},
            {"BIG.BIN", randomBytes(200 * 1024, 4)},
            {"A rather long file name.txt", randomBytes(700, 5)},
        };
        for (const auto& [name, bytes] : host) {
            dir.write(name, bytes);
        }
        std::vector<std::string> put = {"put", image};
        for (const auto& entry : host) {
            put.push_back(entry.first);
        }
        const std::vector<std::vector<std::string>> steps = {
            put,
            {"mkdir", image, "SUB"},
            {"put", image, "--to", "SUB", "--as", "\u65E5\u672C.TXT", "ONE.BIN"},
            {"put", image, "--to", "SUB", "BIG.BIN"},
            {"mv", image, "CLUSTER.BIN", "RENAMED.BIN"},
            {"mv", image, "CLUSTER1.BIN", "SUB"},
            {"rm", image, "EMPTY.BIN"},
        };
        for (const std::vector<std::string>& step : steps) {
            const RunResult ran = fs(step);
            ASSERT_EQ(0, ran.status) << ran.command << "\n" << ran.err;
        }
        std::map<std::string, Bytes> wanted = {
            {"ONE.BIN", host.at("ONE.BIN")},
            {"RENAMED.BIN", host.at("CLUSTER.BIN")},
            {"BIG.BIN", host.at("BIG.BIN")},
            {"A rather long file name.txt", host.at("A rather long file name.txt")},
            {"SUB/BIG.BIN", host.at("BIG.BIN")},
            {"SUB/CLUSTER1.BIN", host.at("CLUSTER1.BIN")},
        };

        const std::string flat = std::string("fat-") + layout.media + ".img";
        const RunResult raw = runProgram(D88RAW_PATH, dir.path(), {image, flat});
        ASSERT_EQ(0, raw.status) << raw.command << "\n" << raw.err;
        const RunResult checked = tool(fsck, {"-n", flat});
        EXPECT_EQ(0, checked.status) << checked.command << "\n" << checked.out;

        const RunResult listed = tool(mdir, {"-/", "-b", "-i", flat, "::"});
        ASSERT_EQ(0, listed.status) << listed.command << "\n" << listed.err;
        std::vector<std::string> theirs;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() > 3 && line.back() != '/') {
                theirs.push_back(line.substr(3));
            }
        }
        std::sort(theirs.begin(), theirs.end());
        std::vector<std::string> expected;
        for (const auto& entry : wanted) {
            expected.push_back(entry.first);
        }
        // mtools shows a short name beyond ASCII in its own code page, so
        // the Japanese name is read back through d88fs alone.
        theirs.erase(std::remove_if(theirs.begin(), theirs.end(),
                                    [](const std::string& path) {
                                        return path.rfind("SUB/", 0) == 0 &&
                                               path.find(".TXT") != std::string::npos;
                                    }),
                     theirs.end());
        EXPECT_EQ(expected, theirs) << listed.out;
        for (const auto& [path, bytes] : wanted) {
            const std::string copy = "theirs-" + std::to_string(bytes.size());
            const RunResult copied = tool(mcopy, {"-n", "-i", flat, "::" + path, copy});
            ASSERT_EQ(0, copied.status) << copied.command << "\n" << copied.err;
            EXPECT_TRUE(bytesEqual(bytes, readFile(dir.file(copy)))) << path;
        }
        const RunResult japanese = fs({"cat", image, "SUB/\u65E5\u672C.TXT"});
        EXPECT_EQ(0, japanese.status) << japanese.command << "\n" << japanese.err;
        EXPECT_TRUE(
            bytesEqual(host.at("ONE.BIN"), Bytes(japanese.out.begin(), japanese.out.end())));
        const RunResult check = fs({"check", image});
        EXPECT_EQ(0, check.status) << check.command << "\n" << check.out;
    }
}

}  // namespace
