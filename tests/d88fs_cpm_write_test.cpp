// Runs the real d88fs mkfs, put, mv and rm on CP/M disks of both parameter
// sets and checks each result with cpmtools on the disk d88raw makes flat:
// cpmls lists what d88fs ls lists, cpmcp gives the bytes put, fsck.cpm -n
// finds nothing; and refused changes leave the image byte-identical.
#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using json = nlohmann::json;

class D88fsCpmWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        cpmls = onPath("cpmls");
        cpmcp = onPath("cpmcp");
        fsck = onPath("fsck.cpm");
        if (cpmls.empty() || cpmcp.empty() || fsck.empty()) {
            GTEST_SKIP() << "cpmtools is not installed";
        }
        writeCpmDiskDefinitions(dir);
    }

    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    RunResult tool(const std::string& path, const std::vector<std::string>& args) {
        return runProgram(path.c_str(), dir.path(), args);
    }
    void run(const std::vector<std::string>& args) {
        const RunResult ran = fs(args);
        ASSERT_EQ(0, ran.status) << ran.command << "\n" << ran.err;
    }

    // The paths d88fs ls --json lists, sorted.
    std::vector<std::string> listed(const std::string& image, const std::string& format) {
        const RunResult ran = fs({"ls", "--json", "--fs", "cpm", "--cpm-format", format, image});
        EXPECT_EQ(0, ran.status) << ran.command << "\n" << ran.err;
        std::vector<std::string> paths;
        if (ran.status == 0) {
            const json document = json::parse(ran.out);
            for (const auto& file : document["files"]) {
                paths.push_back(file["path"]);
            }
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // What cpmtools makes of the image, flattened by d88raw: the paths cpmls
    // lists, as d88fs lists them ("1:NAME" beyond user 0), after fsck.cpm -n
    // has found nothing.
    std::vector<std::string> cpmtoolsPaths(const std::string& image, const std::string& format) {
        const std::string flat = image + ".img";
        const RunResult raw = runProgram(D88RAW_PATH, dir.path(), {image, flat});
        EXPECT_EQ(0, raw.status) << raw.command << "\n" << raw.err;
        const RunResult checked = tool(fsck, {"-n", "-f", format, flat});
        EXPECT_EQ(0, checked.status) << checked.command << "\n" << checked.out << checked.err;
        const RunResult ran = tool(cpmls, {"-f", format, flat});
        EXPECT_EQ(0, ran.status) << ran.command << "\n" << ran.err;
        return cpmlsPaths(ran.out);
    }

    // The file user:name as cpmcp copies it out of the flat image.
    Bytes cpmcpBytes(const std::string& image, const std::string& format, const std::string& path) {
        const std::string cpmPath = path.find(':') == std::string::npos ? "0:" + path : path;
        const RunResult ran = tool(cpmcp, {"-f", format, image + ".img", cpmPath, "copied"});
        EXPECT_EQ(0, ran.status) << ran.command << "\n" << ran.err;
        return readFile(dir.file("copied"));
    }

    TempDir dir;
    std::string cpmls;
    std::string cpmcp;
    std::string fsck;
};

// 1 to 70 files in user areas 0, 1 and 15 of the sizes around a record,
// one of three extents, put on each parameter set up to its directory's end.
TEST_F(D88fsCpmWriteTest, WhatIsPutIsWhatCpmtoolsReads) {
    struct Case {
        const char* format;
        std::int32_t files;
    };
    const Case cases[] = {{"x1turbo-2d", 1}, {"x1turbo-2d", 7}, {"x1turbo-2d", 61},
                          {"pc88-2d", 1},    {"pc88-2d", 7},    {"pc88-2d", 70}};
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 3000};
    const std::int32_t users[] = {0, 1, 15};
    for (const Case& wanted : cases) {
        SCOPED_TRACE(std::string(wanted.format) + ", " + std::to_string(wanted.files) + " files");
        const std::string image = std::string(wanted.format) + ".d88";
        run({"mkfs", "--fs", "cpm", "--cpm-format", wanted.format, image});
        const RunResult blankCheck = runProgram(D88LS_PATH, dir.path(), {"--check", image});
        // The file of three extents, put with the user in its name.
        std::map<std::string, Bytes> expected = {{"1:THREE.BIN", randomBytes(70000, 99)}};
        dir.write("three", expected.at("1:THREE.BIN"));
        run({"put", "--fs", "cpm", "--cpm-format", wanted.format, image, "--as", "1:three.bin",
             "three"});
        for (const std::int32_t user : users) {
            std::vector<std::string> put = {"put",         "--fs", "cpm",    "--cpm-format",
                                            wanted.format, image,  "--user", std::to_string(user)};
            for (std::int32_t i = user; i < wanted.files; i += 3) {
                const std::string name = "f" + std::to_string(i) + ".dat";
                const Bytes bytes = randomBytes(sizes[i % 6], static_cast<unsigned>(i));
                dir.write(name, bytes);
                put.push_back(name);
                expected[(user == 0 ? "" : std::to_string(user) + ":") + "F" + std::to_string(i) +
                         ".DAT"] = bytes;
            }
            if (put.size() > 8) {
                run(put);
            }
        }
        std::vector<std::string> paths;
        for (const auto& entry : expected) {
            paths.push_back(entry.first);
        }
        EXPECT_EQ(listed(image, wanted.format), paths);
        EXPECT_EQ(cpmtoolsPaths(image, wanted.format), paths);
        for (const auto& [path, bytes] : expected) {
            EXPECT_TRUE(bytesEqual(bytes, cpmcpBytes(image, wanted.format, path))) << path;
            const RunResult got =
                fs({"cat", "--fs", "cpm", "--cpm-format", wanted.format, image, path});
            EXPECT_EQ(asText(bytes), got.out) << path;
        }
        const RunResult checked =
            fs({"check", "--fs", "cpm", "--cpm-format", wanted.format, image});
        EXPECT_EQ(0, checked.status) << checked.out << checked.err;
        const RunResult d88lsCheck = runProgram(D88LS_PATH, dir.path(), {"--check", image});
        EXPECT_EQ(blankCheck.status, d88lsCheck.status) << d88lsCheck.out;
        EXPECT_EQ(blankCheck.out, d88lsCheck.out);
    }
}

// Each refusal names its reason and leaves the image byte for byte as it
// was: on an x1turbo-2d disk whose directory is full but for two entries.
TEST_F(D88fsCpmWriteTest, RefusalsLeaveTheImageByteIdentical) {
    run({"mkfs", "--fs", "cpm", "--cpm-format", "x1turbo-2d", "disk.d88"});
    std::vector<std::string> put = {"put", "--fs", "cpm", "--cpm-format", "x1turbo-2d", "disk.d88"};
    for (std::int32_t i = 0; i < 62; ++i) {
        dir.write("f" + std::to_string(i), randomBytes(4000, static_cast<unsigned>(i)));
        put.push_back("f" + std::to_string(i));
    }
    run(put);
    dir.write("big", randomBytes(60000, 1));
    dir.write("small", {1, 2, 3});
    dir.write("other", {4});
    dir.write("third", {5});
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"put", "disk.d88", "small", "other", "third"}, 1, "the directory is full"},
        {{"put", "disk.d88", "big"}, 1, "no room: 55,296 bytes free, 60,000 needed"},
        {{"put", "disk.d88", "--as", "a*b", "small"}, 1, "CP/M can't hold the character '*'"},
        {{"put", "disk.d88", "--as", "toolongname", "small"}, 1, "the name is too long for CP/M"},
        {{"put", "disk.d88", "--as", "f1"}, 1, "no file given"},
        {{"put", "disk.d88", "--as", "F1", "small"}, 1, "name taken: F1"},
        {{"put", "disk.d88", "--as", "2:x", "--user", "3", "small"},
         1,
         "two user areas for one file, 3 and 2"},
        {{"put", "disk.d88", "--user", "16", "small"}, 1, "not a user area from 0 to 15: '16'"},
        {{"put", "--cpm-format", "pc88-2d", "disk.d88", "small"},
         1,
         "--cpm-format goes with --fs cpm"},
        {{"mkdir", "disk.d88", "SUB"}, 1, "CP/M has no directories"},
        {{"mv", "disk.d88", "F1", "F2"}, 1, "name taken: F2"},
        {{"mv", "disk.d88", "F1", "A?"}, 1, "CP/M can't hold the character '?'"},
    };
    run({"mkfs", "--fs", "hu-basic", "hu.d88"});
    const Bytes huBefore = readFile(dir.file("hu.d88"));
    const RunResult notCpm = fs({"put", "--user", "1", "hu.d88", "small"});
    EXPECT_EQ(1, notCpm.status);
    EXPECT_NE(notCpm.err.find("--user is for CP/M disks, and this one is hu-basic"),
              std::string::npos)
        << notCpm.err;
    EXPECT_TRUE(bytesEqual(huBefore, readFile(dir.file("hu.d88"))));
    // The D88 header's write-protect byte.
    Bytes protectedDisk = readFile(dir.file("disk.d88"));
    protectedDisk[0x1A] = 0x10;
    dir.write("protected.d88", protectedDisk);
    const RunResult wrote = fs({"put", "protected.d88", "small"});
    EXPECT_EQ(1, wrote.status);
    EXPECT_NE(wrote.err.find("write-protected"), std::string::npos) << wrote.err;
    EXPECT_TRUE(bytesEqual(protectedDisk, readFile(dir.file("protected.d88"))));
    const Bytes before = readFile(dir.file("disk.d88"));
    for (const Case& wanted : cases) {
        const RunResult ran = fs(wanted.args);
        SCOPED_TRACE(ran.command);
        EXPECT_EQ(wanted.status, ran.status);
        EXPECT_NE(ran.err.find(wanted.message), std::string::npos) << ran.err;
        EXPECT_TRUE(bytesEqual(before, readFile(dir.file("disk.d88"))));
    }
}

// rm marks the file's extents deleted and mv renames them, into another
// user area too, as cpmls and cpmcp see it.
TEST_F(D88fsCpmWriteTest, RmAndMvChangeWhatCpmlsLists) {
    for (const char* format : {"x1turbo-2d", "pc88-2d"}) {
        SCOPED_TRACE(format);
        const std::string image = std::string(format) + ".d88";
        run({"mkfs", "--fs", "cpm", "--cpm-format", format, image});
        const Bytes keep = randomBytes(40000, 5);
        dir.write("keep.bin", keep);
        dir.write("gone.bin", randomBytes(20000, 6));
        run({"put", "--fs", "cpm", "--cpm-format", format, image, "keep.bin", "gone.bin"});
        run({"rm", "--fs", "cpm", "--cpm-format", format, image, "GONE.*"});
        run({"mv", "--fs", "cpm", "--cpm-format", format, image, "0:KEEP.BIN", "1:KEEP.BIN"});
        run({"mv", "--fs", "cpm", "--cpm-format", format, image, "1:KEEP.BIN", "1:NEW"});
        EXPECT_EQ(cpmtoolsPaths(image, format), std::vector<std::string>{"1:NEW"});
        EXPECT_EQ(listed(image, format), std::vector<std::string>{"1:NEW"});
        EXPECT_TRUE(bytesEqual(keep, cpmcpBytes(image, format, "1:NEW")));
    }
}

// A pc88-2d disk whose second directory block holds entries is found as
// such, and a change made without naming the format is written, and read
// back, with its parameters: no block of its directory is taken for data.
TEST_F(D88fsCpmWriteTest, ADetectedFormatIsTheOneWritten) {
    run({"mkfs", "--fs", "cpm", "--cpm-format", "pc88-2d", "disk.d88"});
    std::vector<std::string> put = {"put", "--fs", "cpm", "--cpm-format", "pc88-2d", "disk.d88"};
    std::vector<std::string> expected;
    for (std::int32_t i = 0; i < 66; ++i) {
        dir.write("f" + std::to_string(i), randomBytes(10, static_cast<unsigned>(i)));
        put.push_back("f" + std::to_string(i));
        expected.push_back("F" + std::to_string(i));
    }
    run(put);
    const Bytes added = randomBytes(5000, 70);
    dir.write("added", added);
    run({"put", "disk.d88", "added"});
    expected.push_back("ADDED");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cpmtoolsPaths("disk.d88", "pc88-2d"), expected);
    EXPECT_TRUE(bytesEqual(added, cpmcpBytes("disk.d88", "pc88-2d", "ADDED")));
}

}  // namespace
