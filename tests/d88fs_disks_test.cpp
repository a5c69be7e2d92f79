// Runs the real d88fs on images of several disks: check reads every disk,
// ls and get read one and say that there are others, or each with -d all;
// every input has its JSON line, and a check of several images ends with a
// summary.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

constexpr char kNoFileSystem[] =
    "no file system found (looked for: hu-basic, fat12, f-basic, n88-basic, cpm)";

// Where a disk header holds the disk's size.
constexpr std::size_t kDiskSizeField = 0x1C;

// A Hu-BASIC disk of one file of 256 bytes in cluster 2.
HuBasicDisk oneFileDisk(const std::string& name, unsigned seed) {
    HuBasicDisk disk;
    disk.entry(0, 0x01, name, "Bin", 256, 2);
    disk.store({2}, randomBytes(256, seed));
    return disk;
}

class D88fsDisksTest : public ::testing::Test {
protected:
    void SetUp() override {
        HuBasicDisk crossed = oneFileDisk("Game", 1);
        crossed.entry(1, 0x01, "Other", "Bin", 256, 2);
        // Disk 0 whole, disk 1 without a file system, disk 2 cross-linked.
        dir.write("three.d88",
                  concat({d88Of(oneFileDisk("Game", 1).flat),
                          d88Of(blankFlatDisk(40, 2, 16, 1, 0xE5)), d88Of(crossed.flat)}));
        // Disk 1 of size 0 stands for every disk after it: read once.
        Bytes repeated = d88Of(blankFlatDisk(40, 2, 16, 1, 0xE5));
        putLe32(repeated, kDiskSizeField, 0);
        dir.write("repeated.d88",
                  concat({d88Of(oneFileDisk("Game", 1).flat), repeated, d88Of(crossed.flat)}));
        dir.write("pair.d88", concat({d88Of(oneFileDisk("First", 2).flat),
                                      d88Of(oneFileDisk("Second", 3).flat)}));
        dir.write("blank.d88", d88Of(blankFlatDisk(40, 2, 16, 1, 0xE5)));
        HuBasicDisk warned = oneFileDisk("Game", 1);
        warned.entry(1, 0x00, "Gone", "Bin", 256, 30);
        dir.write("warned.d88", d88Of(warned.flat));
        dir.write("text.d88", Bytes(4000, '\n'));
    }

    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }

    static std::vector<json> documents(const std::string& out) {
        std::vector<json> all;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            all.push_back(json::parse(line));
        }
        return all;
    }

    // The last line of a text, "" when it has none.
    static std::string lastLine(const std::string& text) {
        if (text.empty()) {
            return "";
        }
        const std::size_t before = text.rfind('\n', text.size() - 2);
        return text.substr(before == std::string::npos ? 0 : before + 1);
    }

    TempDir dir;
};

const std::string kCrossLinked =
    "error cross-linked disk 2: Game.Bin and Other.Bin share 1 cluster: 2\n";
const std::string kInfoDisk1 = std::string("info no-file-system disk 1: ") + kNoFileSystem + "\n";

// check reads every disk unless -d names one; a disk without a file system
// is an info line that leaves the status alone, unless --fs named one.
TEST_F(D88fsDisksTest, CheckReadsEveryDisk) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"check", "three.d88"}, 2, kInfoDisk1 + kCrossLinked, ""},
        {{"check", "-d", "all", "three.d88"}, 2, kInfoDisk1 + kCrossLinked, ""},
        {{"check", "repeated.d88"}, 0, kInfoDisk1, ""},
        {{"check", "-d", "0", "three.d88"}, 0, "", ""},
        {{"check", "-d1", "three.d88"}, 0, kInfoDisk1, ""},
        {{"check", "--disk=2", "three.d88"}, 2, kCrossLinked, ""},
        {{"check", "blank.d88"},
         0,
         std::string("info no-file-system disk 0: ") + kNoFileSystem + "\n",
         ""},
        {{"check", "--fs", "hu-basic", "three.d88"},
         1,
         kCrossLinked,
         "d88fs: three.d88: disk 1: not a hu-basic disk: "},
        {{"check", "-d", "3", "three.d88"},
         1,
         "",
         "d88fs: three.d88: no disk 3 (the image holds 3 disks)\n"},
    };
    for (const Case& test : cases) {
        const RunResult checked = fs(test.args);
        EXPECT_EQ(test.status, checked.status) << checked.command << checked.err;
        EXPECT_EQ(test.out, checked.out) << checked.command;
        EXPECT_EQ(0U, checked.err.find(test.err)) << checked.command << "\n" << checked.err;
        if (test.err.empty()) {
            EXPECT_EQ("", checked.err) << checked.command;
        }
    }
}

// ls and get read disk 0 unless told which, and say so once.
TEST_F(D88fsDisksTest, OneDiskOfSeveralIsNamedAsSuch) {
    ASSERT_EQ(0, mkdir(dir.file("out").c_str(), 0755));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string note = "d88fs: pair.d88: holds 2 disks; -d N reads another\n";
    const Case cases[] = {
        {{"ls", "pair.d88"}, note},
        {{"ls", "--json", "pair.d88"}, note},
        {{"get", "-o", "out", "pair.d88"}, note},
        {{"ls", "-d", "0", "pair.d88"}, ""},
        {{"get", "-o", "out", "-d", "1", "pair.d88"}, ""},
        {{"ls", "warned.d88"}, ""},
    };
    for (const Case& test : cases) {
        const RunResult ran = fs(test.args);
        EXPECT_EQ(0, ran.status) << ran.command << ran.err;
        EXPECT_EQ(test.err, ran.err) << ran.command;
    }
    EXPECT_EQ((std::set<std::string>{"First.Bin", "Second.Bin"}), entries(dir.file("out")));
    const RunResult listed = fs({"ls", "pair.d88"});
    EXPECT_NE(listed.out.find("First.Bin"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("Second.Bin"), std::string::npos) << listed.out;
}

// -d all: each disk under a heading, a JSON document each, or the files of
// each in DIR/disk-N; a pattern fails only when no disk has it.
TEST_F(D88fsDisksTest, AllDisksAreListedAndWrittenEach) {
    RunResult ran = fs({"ls", "-d", "all", "pair.d88"});
    EXPECT_EQ(0, ran.status) << ran.err;
    EXPECT_EQ("", ran.err);
    const std::size_t second = ran.out.find("\n\ndisk 1:\n");
    EXPECT_EQ(0U, ran.out.find("disk 0:\n")) << ran.out;
    ASSERT_NE(std::string::npos, second) << ran.out;
    EXPECT_LT(ran.out.find("First.Bin"), second) << ran.out;
    EXPECT_GT(ran.out.find("Second.Bin"), second) << ran.out;

    ran = fs({"ls", "-d", "all", "--json", "three.d88"});
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ(std::string("d88fs: three.d88: disk 1: ") + kNoFileSystem + "\n", ran.err);
    const std::vector<json> lines = documents(ran.out);
    ASSERT_EQ(3U, lines.size()) << ran.out;
    for (int disk = 0; disk < 3; ++disk) {
        EXPECT_EQ(disk, lines[static_cast<std::size_t>(disk)].at("disk"));
    }
    EXPECT_EQ("hu-basic", lines[2].at("filesystem").at("name"));
    EXPECT_EQ(2U, lines[2].at("files").size());
    EXPECT_EQ("no-file-system", lines[1].at("error").at("code"));
    EXPECT_EQ(kNoFileSystem, lines[1].at("error").at("message"));

    ran = fs({"ls", "-d", "all", "pair.d88", "Second.*"});
    EXPECT_EQ(0, ran.status) << ran.err;
    EXPECT_EQ("", ran.err);
    ran = fs({"ls", "-d", "all", "pair.d88", "Second.*", "None*"});
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ("d88fs: None*: not found on any disk\n", ran.err);

    ASSERT_EQ(0, mkdir(dir.file("out").c_str(), 0755));
    ran = fs({"get", "-d", "all", "-o", "out", "pair.d88"});
    EXPECT_EQ(0, ran.status) << ran.err;
    EXPECT_EQ((std::set<std::string>{"disk-0", "disk-1"}), entries(dir.file("out")));
    EXPECT_TRUE(bytesEqual(randomBytes(256, 2), readFile(dir.file("out/disk-0/First.Bin"))));
    EXPECT_TRUE(bytesEqual(randomBytes(256, 3), readFile(dir.file("out/disk-1/Second.Bin"))));

    // disk-N goes through the directory writer: a link there is not followed.
    ASSERT_EQ(0, mkdir(dir.file("elsewhere").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("linked").c_str(), 0755));
    ASSERT_EQ(0, symlink("../elsewhere", dir.file("linked/disk-1").c_str()));
    ran = fs({"get", "-d", "all", "-o", "linked", "pair.d88"});
    EXPECT_EQ(1, ran.status);
    EXPECT_NE(ran.err.find("d88fs: linked/disk-1: "), std::string::npos) << ran.err;
    EXPECT_TRUE(entries(dir.file("elsewhere")).empty());
    EXPECT_EQ((std::set<std::string>{"First.Bin"}), entries(dir.file("linked/disk-0")));

    ran = fs({"cat", "-d", "all", "pair.d88", "First.Bin"});
    EXPECT_EQ(1, ran.status);
    EXPECT_EQ(0U, ran.err.find("d88fs: cat reads one disk; -d all goes with ls, get and check\n"))
        << ran.err;
}

// An input without a listing or check has its JSON line: the error's code
// and the reason stderr gives.
TEST_F(D88fsDisksTest, EveryInputHasItsJsonLine) {
    struct Case {
        std::vector<std::string> args;
        int schema;
        const char* code;
        std::string message;
    };
    const Case cases[] = {
        {{"ls", "--json", "missing.d88"}, 1, "cannot-open", std::strerror(ENOENT)},
        {{"check", "--json", "missing.d88"}, 2, "cannot-open", std::strerror(ENOENT)},
        {{"ls", "--json", "text.d88"}, 1, "not-d88", "not a D88 image (text)"},
        {{"check", "--json", "text.d88"}, 2, "not-d88", "not a D88 image (text)"},
        {{"ls", "--json", "-d", "4", "pair.d88"},
         1,
         "no-disk",
         "no disk 4 (the image holds 2 disks)"},
        {{"check", "--json", "-d", "4", "pair.d88"},
         2,
         "no-disk",
         "no disk 4 (the image holds 2 disks)"},
        {{"ls", "--json", "blank.d88"}, 1, "no-file-system", kNoFileSystem},
    };
    for (const Case& test : cases) {
        const RunResult ran = fs(test.args);
        EXPECT_EQ(1, ran.status) << ran.command;
        EXPECT_NE(ran.err.find(test.message), std::string::npos) << ran.command << ran.err;
        const std::vector<json> lines = documents(ran.out);
        ASSERT_EQ(1U, lines.size()) << ran.command << ran.out;
        EXPECT_EQ(test.schema, lines[0].at("schema")) << ran.command;
        EXPECT_EQ(test.args.back(), lines[0].at("path")) << ran.command;
        EXPECT_EQ(test.code, lines[0].at("error").at("code")) << ran.command;
        EXPECT_EQ(test.message, lines[0].at("error").at("message")) << ran.command;
    }
}

// A read that fails has the line too: ls's of the disk, check's after what
// it could check.
TEST_F(D88fsDisksTest, AReadErrorHasItsJsonLine) {
    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string path = std::filesystem::canonical(dir.file("pair.d88")).string();
    // The reads: three of the scan, the first bytes, the selection's header,
    // then the disk's sectors.
    for (const char* verb : {"ls", "check"}) {
        for (int failingRead : {5, 9}) {
            const RunResult ran = runProgram(
                strace.c_str(), dir.path(),
                withReadError(path, failingRead, {D88FS_PATH, verb, "--json", "-d", "1", path}));
            EXPECT_EQ(1, ran.status) << ran.command;
            EXPECT_EQ("d88fs: " + path + ": " + std::strerror(EIO) + "\n", ran.err) << ran.command;
            const std::vector<json> lines = documents(ran.out);
            ASSERT_EQ(1U, lines.size()) << ran.command << ran.out;
            EXPECT_EQ("read-error", lines[0].at("error").at("code")) << ran.out;
            EXPECT_EQ(std::strerror(EIO), lines[0].at("error").at("message")) << ran.out;
            if (std::string(verb) == "ls") {
                EXPECT_EQ(1, lines[0].at("disk")) << ran.out;
            } else {
                EXPECT_TRUE(lines[0].at("disks").empty()) << ran.out;
            }
        }
    }
}

// check's document names each disk's file system as ls does, null for none.
TEST_F(D88fsDisksTest, CheckDocumentNamesEachDisksFileSystem) {
    const RunResult checked = fs({"check", "--json", "three.d88"});
    EXPECT_EQ(2, checked.status) << checked.err;
    const std::vector<json> lines = documents(checked.out);
    ASSERT_EQ(1U, lines.size());
    const json& document = lines[0];
    EXPECT_EQ(2, document.at("schema"));
    const json listed = documents(fs({"ls", "--json", "-d", "0", "three.d88"}).out).at(0);
    ASSERT_EQ(3U, document.at("disks").size()) << checked.out;
    EXPECT_EQ(listed.at("filesystem"), document["disks"][0].at("filesystem"));
    EXPECT_TRUE(document["disks"][1].at("filesystem").is_null());
    EXPECT_EQ(2, document["disks"][2].at("index"));
    ASSERT_EQ(2U, document.at("findings").size()) << checked.out;
    EXPECT_EQ("info", document["findings"][0].at("severity"));
    EXPECT_EQ("no-file-system", document["findings"][0].at("code"));
    EXPECT_EQ(1, document["findings"][0].at("disk"));
    EXPECT_EQ("cross-linked", document["findings"][1].at("code"));
}

// A check of several images ends with one line counting them.
TEST_F(D88fsDisksTest, CheckOfSeveralImagesEndsWithASummary) {
    struct Case {
        std::vector<std::string> images;
        int status;
        std::string summary;  // "" for none
    };
    const Case cases[] = {
        {{"three.d88", "pair.d88", "blank.d88", "missing.d88", "warned.d88", "text.d88"},
         1,
         "6 images, 1 with errors, 1 with warnings, 1 without a file system, 2 not read\n"},
        {{"blank.d88", "blank.d88", "pair.d88"},
         0,
         "3 images, 0 with errors, 0 with warnings, 2 without a file system, 0 not read\n"},
        {{"warned.d88"}, 3, ""},
    };
    for (const Case& test : cases) {
        for (const bool asJson : {false, true}) {
            std::vector<std::string> args = {"check"};
            if (asJson) {
                args.push_back("--json");
            }
            args.insert(args.end(), test.images.begin(), test.images.end());
            const RunResult checked = fs(args);
            EXPECT_EQ(test.status, checked.status) << checked.command;
            if (test.summary.empty()) {
                EXPECT_EQ(std::string::npos, checked.err.find(" images, ")) << checked.err;
            } else {
                EXPECT_EQ(test.summary, lastLine(checked.err)) << checked.command;
            }
        }
    }
}

}  // namespace
