// Runs the real d88ls over collections of images: the summary line of a
// check of several, the JSON line of every input, whether it could be read
// or not, and the file system object of each disk.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using nlohmann::json;

class D88lsCollectionTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    // The documents of a JSON Lines output; a line that is no JSON fails.
    static std::vector<json> documents(const std::string& out) {
        std::vector<json> all;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            all.push_back(json::parse(line));
        }
        return all;
    }

    TempDir dir;
};

std::vector<SectorRecord> withCrcError() {
    std::vector<SectorRecord> records = regularTrack(0, 0, 1, 4);
    records[1].status = 0xB0;
    return records;
}

// One line at the end of a check of several images, counting them by the
// worst each holds; none for one image or for a listing.
TEST_F(D88lsCollectionTest, CheckOfSeveralImagesEndsWithASummary) {
    dir.write("good.d88", regular2dDisk().bytes());
    dir.write("warned.d88", DiskBuilder().mediaType(0x41).bytes());
    dir.write("broken.d88", DiskBuilder().track(0, withCrcError()).bytes());
    dir.write("text.d88", Bytes(4000, 'a'));
    struct Case {
        std::vector<std::string> args;
        std::string summary;  // the last line of stderr, "" for none
    };
    const Case cases[] = {
        {{"--check", "good.d88", "warned.d88", "broken.d88", "missing.d88", "text.d88"},
         "5 images, 1 with errors, 1 with warnings, 2 not read\n"},
        {{"--check", "--json", "broken.d88", "broken.d88", "warned.d88"},
         "3 images, 2 with errors, 1 with warnings, 0 not read\n"},
        {{"--check", "-d", "1", "good.d88", "good.d88"},
         "2 images, 0 with errors, 0 with warnings, 2 not read\n"},
        {{"--check", "broken.d88"}, ""},
        {{"good.d88", "broken.d88"}, ""},
    };
    for (const Case& test : cases) {
        const RunResult result = run(test.args);
        const std::size_t lastLine = result.err.rfind('\n', result.err.size() - 2);
        const std::string last =
            result.err.empty()
                ? ""
                : result.err.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        if (test.summary.empty()) {
            EXPECT_EQ(result.err.find(" images, "), std::string::npos) << result.command;
        } else {
            EXPECT_EQ(test.summary, last) << result.command << "\n" << result.err;
        }
    }
}

// Every input has its line, in the order given; one that gives no listing
// has an error object in place of its disks, and stderr still names it.
TEST_F(D88lsCollectionTest, EveryInputHasItsJsonLine) {
    dir.write("good.d88", regular2dDisk().bytes());
    dir.write("text.d88", Bytes(4000, '\n'));
    ASSERT_EQ(0, mkdir(dir.file("directory.d88").c_str(), 0755));
    struct Case {
        std::vector<std::string> args;
        const char* code;  // of the second document
        std::string err;
    };
    const Case cases[] = {
        {{"--json", "good.d88", "missing.d88"},
         "cannot-open",
         std::string("d88ls: missing.d88: ") + std::strerror(ENOENT) + "\n"},
        {{"--json", "--check", "good.d88", "directory.d88"},
         "cannot-open",
         std::string("d88ls: directory.d88: ") + std::strerror(EISDIR) +
             "\n2 images, 0 with errors, 0 with warnings, 1 not read\n"},
        {{"--json", "-d", "1", "--check", "good.d88", "good.d88"},
         "no-disk",
         "d88ls: good.d88: no disk 1, the image holds 1\n"
         "d88ls: good.d88: no disk 1, the image holds 1\n"
         "2 images, 0 with errors, 0 with warnings, 2 not read\n"},
        {{"--json", "good.d88", "text.d88"},
         "not-d88",
         "d88ls: text.d88: not a D88 image (text)\n"},
    };
    for (const Case& test : cases) {
        const RunResult result = run(test.args);
        EXPECT_EQ(1, result.status) << result.command;
        EXPECT_EQ(test.err, result.err) << result.command;
        const std::vector<json> lines = documents(result.out);
        ASSERT_EQ(2U, lines.size()) << result.command << "\n" << result.out;
        const json& refused = lines[1];
        EXPECT_EQ(3, refused.at("schema")) << result.command;
        EXPECT_EQ(test.args.back(), refused.at("path")) << result.command;
        EXPECT_EQ(test.code, refused.at("error").at("code")) << result.command;
        EXPECT_FALSE(refused.at("error").at("message").get<std::string>().empty());
        EXPECT_EQ(0U, refused.count("disks")) << result.command;
    }
}

// A read that fails on the way ends the image's line with an error, after
// what could be read.
TEST_F(D88lsCollectionTest, AReadErrorEndsTheLineWithAnError) {
    const std::string strace = stracePath();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    dir.write("good.d88", regular2dDisk().bytes());
    const std::string path = std::filesystem::canonical(dir.file("good.d88")).string();
    // The reads: two of the scan, the first bytes, the selection's header,
    // then the tracks in 32 KiB windows.
    for (int failingRead : {5, 9}) {
        const RunResult result =
            runProgram(strace.c_str(), dir.path(),
                       withReadError(path, failingRead, {D88LS_PATH, "--json", path}));
        EXPECT_EQ(1, result.status) << result.command;
        EXPECT_NE(result.err.find("d88ls: " + path + ": " + std::strerror(EIO) + "\n"),
                  std::string::npos)
            << result.err;
        const std::vector<json> lines = documents(result.out);
        ASSERT_EQ(1U, lines.size()) << result.command << "\n" << result.out;
        EXPECT_EQ("read-error", lines[0].at("error").at("code")) << result.out;
        EXPECT_EQ(std::strerror(EIO), lines[0].at("error").at("message")) << result.out;
    }
}

// A disk's file system is the object d88fs ls gives, or null.
TEST_F(D88lsCollectionTest, FileSystemIsAnObjectOrNull) {
    HuBasicDisk hu;
    dir.write("two.d88", concat({d88Of(hu.flat), regular2dDisk().bytes()}));
    for (const char* mode : {"--json", "--check"}) {
        const RunResult result = run({"--json", mode, "two.d88"});
        ASSERT_EQ(0, result.status) << result.command << result.err;
        const std::vector<json> lines = documents(result.out);
        ASSERT_EQ(1U, lines.size());
        EXPECT_EQ(3, lines[0].at("schema"));
        const json& disks = lines[0].at("disks");
        ASSERT_EQ(2U, disks.size());
        const json& fileSystem = disks[0].at("filesystem");
        EXPECT_EQ("hu-basic", fileSystem.at("name")) << result.out.substr(0, 500);
        EXPECT_EQ("2D", fileSystem.at("variant"));
        EXPECT_EQ(4096, fileSystem.at("cluster_size"));
        EXPECT_EQ(80, fileSystem.at("clusters"));
        EXPECT_LT(0, fileSystem.at("free_clusters").get<int>());
        EXPECT_TRUE(disks[1].at("filesystem").is_null()) << mode;
    }
}

}  // namespace
