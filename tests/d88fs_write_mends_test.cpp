// Runs the real d88fs write verbs where a change must be refused before it
// is made: an image that is none, a disk of a boot program alone, an option
// the disk's family does not take, a CP/M disk that two parameter sets read.
#include <nlohmann/json.hpp>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

class D88fsWriteMendsTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    void succeed(const std::vector<std::string>& args) {
        const RunResult ran = run(args);
        ASSERT_EQ(0, ran.status) << ran.command << "\n" << ran.err;
    }
    // Runs a change that must be refused with the reason, the image left
    // byte for byte as it was.
    void refused(const std::vector<std::string>& args, const std::string& image,
                 const std::string& reason) {
        const Bytes before = readFile(dir.file(image));
        const RunResult ran = run(args);
        SCOPED_TRACE(ran.command);
        EXPECT_EQ(1, ran.status);
        EXPECT_NE(ran.err.find(reason), std::string::npos) << ran.err;
        EXPECT_TRUE(bytesEqual(before, readFile(dir.file(image))));
    }

    TempDir dir;
};

// Every write verb says of a file that is no D88 image, a missing file and
// a missing disk what ls says of it.
TEST_F(D88fsWriteMendsTest, WriteVerbsRefuseAnImageAsReadingDoes) {
    succeed({"mkfs", "--fs", "hu-basic", "disk.d88"});
    // Longer than a disk header, so that it could be one.
    const std::string line = "a note of a line\n";
    Bytes notes;
    for (int i = 0; i < 100; ++i) {
        notes.insert(notes.end(), line.begin(), line.end());
    }
    dir.write("notes.txt", notes);
    dir.write("file.bin", {1, 2, 3});
    struct Input {
        std::vector<std::string> given;  // what picks the disk
        const char* said;                // a part of what ls says of it
    };
    const Input inputs[] = {
        {{"notes.txt"}, "not a D88 image (text)"},
        {{"missing.d88"}, "No such file"},
        {{"-d", "5", "disk.d88"}, "no disk 5"},
    };
    const std::vector<std::vector<std::string>> verbs = {
        {"put"}, {"rm"}, {"mkdir"}, {"mv"}, {"boot", "--load", "0x3000", "--exec", "0x3000"},
    };
    const std::vector<std::vector<std::string>> operands = {
        {"file.bin"}, {"FILE.BIN"}, {"SUB"}, {"A", "B"}, {"file.bin"}};
    for (const Input& input : inputs) {
        std::vector<std::string> listing = {"ls"};
        listing.insert(listing.end(), input.given.begin(), input.given.end());
        const RunResult listed = run(listing);
        ASSERT_NE(listed.err.find(input.said), std::string::npos) << listed.err;
        for (std::size_t i = 0; i < verbs.size(); ++i) {
            std::vector<std::string> args = verbs[i];
            args.insert(args.end(), input.given.begin(), input.given.end());
            args.insert(args.end(), operands[i].begin(), operands[i].end());
            const RunResult ran = run(args);
            SCOPED_TRACE(ran.command);
            EXPECT_EQ(1, ran.status);
            EXPECT_EQ(listed.err, ran.err);
        }
    }
}

// put, rm, mkdir and mv have no file system to change on a disk of a boot
// program alone.
TEST_F(D88fsWriteMendsTest, ABootOnlyDiskTakesOnlyABootProgram) {
    dir.write("boot.d88", d88Of(huBasicBootOnlyDisk(randomBytes(9000, 2))));
    dir.write("file.bin", randomBytes(700, 1));
    const char* reason = "it holds only a boot program, no file system";
    const std::vector<std::vector<std::string>> changes = {
        {"put", "boot.d88", "file.bin"},
        {"rm", "boot.d88", "*"},
        {"mkdir", "boot.d88", "SUB"},
        {"mv", "boot.d88", "Game.Sys", "Other.Sys"},
    };
    for (const std::vector<std::string>& change : changes) {
        refused(change, "boot.d88", reason);
    }
}

// An option only some families take is refused on another's disk, not
// lost; Hu-BASIC keeps --read-only in its entry's attribute.
TEST_F(D88fsWriteMendsTest, AnOptionTheFamilyDoesNotTakeIsRefused) {
    for (const char* family : {"fat12", "hu-basic", "n88-basic", "f-basic"}) {
        succeed({"mkfs", "--fs", family, std::string(family) + ".d88"});
    }
    succeed({"mkfs", "--fs", "cpm", "--cpm-format", "x1turbo-2d", "cpm.d88"});
    dir.write("file.bas", randomBytes(300, 3));
    struct Case {
        const char* family;
        std::vector<std::string> options;
        const char* reason;
    };
    const Case cases[] = {
        {"fat12", {"--ascii"}, "--ascii is for F-BASIC disks, and this one is fat12"},
        {"n88-basic", {"--ascii"}, "--ascii is for F-BASIC disks, and this one is n88-basic"},
        {"fat12", {"--type", "bas"}, "--type is for F-BASIC, Hu-BASIC and N88-BASIC disks"},
        {"cpm", {"--type", "bin"}, "--type is for F-BASIC, Hu-BASIC and N88-BASIC disks"},
        {"fat12", {"--read-only"}, "--read-only is for N88-BASIC and Hu-BASIC disks"},
        {"f-basic", {"--read-only"}, "--read-only is for N88-BASIC and Hu-BASIC disks"},
        {"hu-basic", {"--protected"}, "--protected is for N88-BASIC disks, and this one is hu"},
        {"fat12", {"--user", "1"}, "--user is for CP/M disks, and this one is fat12"},
    };
    for (const Case& wanted : cases) {
        const std::string image = std::string(wanted.family) + ".d88";
        std::vector<std::string> args = {"put"};
        if (std::string(wanted.family) == "cpm") {
            args.insert(args.end(), {"--fs", "cpm", "--cpm-format", "x1turbo-2d"});
        }
        args.insert(args.end(), wanted.options.begin(), wanted.options.end());
        args.insert(args.end(), {image, "file.bas"});
        refused(args, image, wanted.reason);
    }
    succeed({"put", "--read-only", "hu-basic.d88", "file.bas"});
    const RunResult listed = run({"ls", "--json", "hu-basic.d88"});
    ASSERT_EQ(0, listed.status) << listed.err;
    const json files = json::parse(listed.out)["files"];
    ASSERT_EQ(1u, files.size()) << listed.out;
    EXPECT_EQ(json::array({"read-only"}), files[0]["attributes"]) << listed.out;
}

// A pc88-2d disk of a few files reads as x1turbo-2d too: a change that
// does not say which is refused, one that does is made, and ls still reads
// it.
TEST_F(D88fsWriteMendsTest, ACpmDiskOfTwoParameterSetsIsChangedOnlyWhenNamed) {
    const std::vector<std::string> pc88 = {"--fs", "cpm", "--cpm-format", "pc88-2d"};
    succeed({"mkfs", "--fs", "cpm", "--cpm-format", "pc88-2d", "disk.d88"});
    dir.write("a.bin", randomBytes(5000, 4));
    dir.write("b.bin", randomBytes(100, 5));
    std::vector<std::string> put = {"put"};
    put.insert(put.end(), pc88.begin(), pc88.end());
    put.insert(put.end(), {"disk.d88", "a.bin"});
    succeed(put);
    const char* reason =
        "reads as CP/M of x1turbo-2d and pc88-2d alike; --cpm-format NAME says which it is";
    const std::vector<std::vector<std::string>> changes = {
        {"put", "disk.d88", "b.bin"},
        {"put", "--fs", "cpm", "disk.d88", "b.bin"},
        {"rm", "disk.d88", "A.BIN"},
        {"mv", "disk.d88", "A.BIN", "C.BIN"},
    };
    for (const std::vector<std::string>& change : changes) {
        refused(change, "disk.d88", reason);
    }
    succeed({"ls", "disk.d88"});
    std::vector<std::string> move = {"mv"};
    move.insert(move.end(), pc88.begin(), pc88.end());
    move.insert(move.end(), {"disk.d88", "A.BIN", "C.BIN"});
    succeed(move);
}

}  // namespace
