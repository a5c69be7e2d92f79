// Runs the real d88fs mkfs, put, rm and mv on N88-BASIC images of each media:
// what is put is listed and read back as it went in, the check stays clean,
// and every refusal exits 1 with the image byte-identical.
#include "test_support.h"

namespace {

// Both tests drive the command-line programs as child processes and judge them by exit status,
// output and bytes on disk. Their steps build on one another: mkfs makes an image, put fills it,
// and later commands act on what the earlier ones left there. One test compares the check reports
// before and after the puts; the other compares the image's bytes before and after a refused
// command. The images, the host files and the directories get makes share one temporary directory.
class D88fsN88BasicWriteTest : public ::testing::Test {
protected:
    // Runs in the temporary directory, so the tests can use bare names like disk.d88, and messages
    // that repeat those names can be compared word for word.
    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    RunResult ls(const std::vector<std::string>& args) {
        return runProgram(D88LS_PATH, dir.path(), args);
    }

    // What d88fs check and d88ls --check find, which must not change.
    std::string findings(const std::string& image) {
        // Two programs check the same image, and their output is joined into one string. Comparing
        // it with a blank image's string shows that a put added no finding, without spelling out
        // the report here. A nonzero status is reported but does not stop the test.
        const RunResult checked = fs({"check", image});
        const RunResult listed = ls({"--check", image});
        EXPECT_EQ(checked.status, 0) << checked.command << "\n" << checked.out << checked.err;
        EXPECT_EQ(listed.status, 0) << listed.command << "\n" << listed.out << listed.err;
        return checked.out + listed.out;
    }

    // The framework builds a new fixture for each test, so no image or file carries over from one
    // test to the other.
    TempDir dir;
};

TEST_F(D88fsN88BasicWriteTest, WhatIsPutIsListedAndReadBackOnEveryMedia) {
    // 300 bytes end partway through a second 256-byte sector, while 512 fill two exactly: one file
    // shows the padding, the other that a full last sector gains none.
    const Bytes program = randomBytes(300, 1);
    const Bytes code = randomBytes(512, 2);
    const std::string text = "10 PRINT\r\n";
    dir.write("prog.bas", program);
    dir.write("code", code);
    dir.write("note.txt", Bytes(text.begin(), text.end()));
    for (const char* media : {"2D", "1D", "2DD", "2HD"}) {
        SCOPED_TRACE(media);
        // The medium is part of the image name and of the output directories, which keeps the
        // rounds apart in the shared directory.
        const std::string image = std::string("n88-") + media + ".d88";
        ASSERT_EQ(fs({"mkfs", "--fs", "n88-basic", "--media", media, image}).status, 0);
        const std::string blank = findings(image);
        const RunResult put = fs({"put", image, "prog.bas", "note.txt"});
        ASSERT_EQ(put.status, 0) << put.command << "\n" << put.err;
        // The host file is code but is stored as Code, so the later checks can tell the name given
        // with --as from the source name.
        const RunResult flagged = fs(
            {"put", "--type", "bin", "--read-only", "--protected", "--as", "Code", image, "code"});
        ASSERT_EQ(flagged.status, 0) << flagged.command << "\n" << flagged.err;
        const RunResult listed = fs({"ls", "-l", "--json", image});
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (const char* piece : {"\"path\":\"prog.bas\"", "\"type\":\"bas\"", "\"path\":\"Code\"",
                                  "\"attributes\":[\"read-only\",\"protected\"]",
                                  "\"path\":\"note.txt\"", "\"type\":\"asc\""}) {
            EXPECT_NE(listed.out.find(piece), std::string::npos) << piece << "\n" << listed.out;
        }
        EXPECT_EQ(findings(image), blank);
        const RunResult got = fs({"get", "-o", media, image});
        ASSERT_EQ(got.status, 0) << got.err;
        // The 300 bytes come back as whole sectors: 2 * 256 = 512, the last 212 of them zero.
        Bytes padded = program;
        padded.resize(512, 0x00);
        EXPECT_EQ(readFile(dir.file(std::string(media) + "/prog.bas")), padded);
        EXPECT_EQ(readFile(dir.file(std::string(media) + "/Code")), code);
        EXPECT_EQ(fs({"cat", "--text", image, "NOTE.TXT"}).out, "10 PRINT\n");

        // Code, prog.bas and BIN.X are each addressed in another case than they are stored in, so
        // these steps also need matching that ignores case.
        ASSERT_EQ(fs({"mv", image, "code", "BIN.X"}).status, 0);
        ASSERT_EQ(fs({"rm", image, "PROG.BAS"}).status, 0);
        const RunResult after = fs({"ls", image});
        // The search itself is case-sensitive, so it uses the stored spelling, not the capitals
        // given to rm.
        EXPECT_EQ(after.out.find("prog.bas"), std::string::npos) << after.out;
        EXPECT_NE(after.out.find("BIN.X"), std::string::npos) << after.out;
        EXPECT_EQ(fs({"get", "-o", std::string(media) + "-2", image, "bin.x"}).status, 0);
        EXPECT_EQ(readFile(dir.file(std::string(media) + "-2/BIN.X")), code);
    }
}

TEST_F(D88fsN88BasicWriteTest, RefusalsExitOneAndLeaveTheImageAsItWas) {
    dir.write("a.bin", {1, 2, 3});
    // 158 * 2048 + 1 = 323,585 bytes, the amount the message says is needed. With a.bin stored,
    // 157 * 2048 = 321,536 are free.
    dir.write("big.bin", Bytes(158 * 2048 + 1, 7));
    dir.write("long-name.bin", {1});
    dir.write("cut.asc", {'a', 0x1A, 'b'});
    struct Case {
        std::vector<std::string> args;  // the image is named disk.d88
        const char* message;
    };
    // Each message is compared whole. The --type case stores under the name b, so that a.bin being
    // taken can't be the reason for its refusal.
    const Case cases[] = {
        {{"put", "disk.d88", "a.bin"}, "d88fs: disk.d88: name taken: a.bin\n"},
        {{"put", "disk.d88", "long-name.bin"},
         "d88fs: disk.d88: the name is too long for N88-BASIC (6 characters and 3 of extension): "
         "long-name.bin\n"},
        {{"put", "disk.d88", "big.bin"},
         "d88fs: disk.d88: no room: 321,536 bytes free, 323,585 needed\n"},
        {{"put", "disk.d88", "cut.asc"},
         "d88fs: disk.d88: an ASCII file ends at its first 0x1A, and this one goes on after it: "
         "cut.asc\n"},
        {{"put", "--type", "com", "--as", "b", "disk.d88", "a.bin"},
         "d88fs: disk.d88: not an N88-BASIC file type: com (bas, bin or asc)\n"},
        {{"put", "--to", "SUB", "disk.d88", "a.bin"},
         "d88fs: disk.d88: N88-BASIC disks have no directories\n"},
        {{"mkdir", "disk.d88", "SUB"}, "d88fs: disk.d88: N88-BASIC disks have no directories\n"},
        {{"mv", "disk.d88", "a.bin", "X/a.bin"},
         "d88fs: disk.d88: N88-BASIC disks have no directories\n"},
        {{"rm", "disk.d88", "none.bin"}, "d88fs: none.bin: not found on disk 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        // Every case starts from a newly made disk holding just a.bin, which the name-taken and mv
        // cases rely on.
        ASSERT_EQ(fs({"mkfs", "--fs", "n88-basic", "disk.d88"}).status, 0);
        ASSERT_EQ(fs({"put", "disk.d88", "a.bin"}).status, 0);
        // Taken after the setup, so a difference can come only from the refused command.
        const Bytes before = readFile(dir.file("disk.d88"));
        const RunResult refused = fs(c.args);
        EXPECT_EQ(refused.status, 1) << refused.command;
        EXPECT_EQ(refused.err, c.message);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(readFile(dir.file("disk.d88")), before);
    }
    // The D88 header's write-protect byte, which the change honours.
    Bytes image = readFile(dir.file("disk.d88"));
    image[0x1A] = 0x10;
    dir.write("disk.d88", image);
    // a.bin is still there from the last round, so the write protection, not a missing file, has
    // to stop the rm.
    const RunResult locked = fs({"rm", "disk.d88", "a.bin"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("is write-protected"), std::string::npos) << locked.err;
    EXPECT_EQ(readFile(dir.file("disk.d88")), image);
    const RunResult label = fs({"mkfs", "--fs", "n88-basic", "--label", "X", "new.d88"});
    EXPECT_EQ(label.status, 1);
    EXPECT_EQ(label.err, "d88fs: new.d88: N88-BASIC disks have no label\n");
    // The refused label must leave no image content under the new name.
    EXPECT_FALSE(readFile(dir.file("new.d88")).size() > 0);
}

}  // namespace
