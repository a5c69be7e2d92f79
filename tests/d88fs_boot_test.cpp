// Runs the real d88fs boot, ls and get --boot on Hu-BASIC images: a boot
// program written reads back as it went in, is listed first, and a disk
// holding only a boot program lists and gives just that.
#include <d88/fs/hu_basic_write.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "fs_fixtures.h"
#include "support/disk_change.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

// Splits at newlines and leaves them out. Text after the last newline is dropped, so output has to
// end its last line to have it counted.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         from = end + 1, end = text.find('\n', from)) {
        lines.push_back(text.substr(from, end - from));
    }
    return lines;
}

class D88fsBootTest : public ::testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }

    // A 2D disk as mkfs writes it, with a binary file on it.
    std::string diskWithAFile(const std::string& name) {
        // EXPECT is used because an ASSERT returns without a value and cannot stand in a function
        // that returns a string.
        EXPECT_EQ(run({"mkfs", "--fs", "hu-basic", name}).status, 0);
        // The 700 bytes take one cluster, cluster 2, which puts the next free one at 3. Later
        // tests count on that place and on these two addresses.
        const RunResult put = run({"put", "--load", "0x3000", "--exec", "0x3010", name,
                                   dir.write("file.bin", randomBytes(700, 1))});
        EXPECT_EQ(put.status, 0) << put.err;
        return dir.file(name);
    }

    // This disk has a boot program but no Hu-BASIC file system, which is why its listing has no
    // files and no free clusters.
    std::string bootOnlyImage(const std::string& name) {
        return dir.write(name, d88Of(huBasicBootOnlyDisk(program)));
    }

    TempDir dir;
    // Kept once for the whole test, so that what is read back is compared with the very bytes that
    // were written.
    const Bytes program = randomBytes(9000, 2);
};

// Cuts the line from its "(boot)" mark to the end. A line without the mark makes substr throw,
// which fails the test.
std::string pathOnLine(const std::string& line) { return line.substr(line.find("(boot)")); }

TEST_F(D88fsBootTest, ABootProgramIsListedFirstAndGetBootWritesItOut) {
    const std::string image = diskWithAFile("disk.d88");
    const std::string host = dir.write("loader.bin", program);
    // The outcome of d88ls --check is taken before and after, so the test asks that writing the
    // boot program changes nothing there, whatever the fresh image gives.
    const RunResult checkedBefore = runProgram(D88LS_PATH, dir.path(), {"--check", image});
    const RunResult written = run({"boot", image, host, "--load", "0x1234", "--exec", "0x1240"});
    ASSERT_EQ(written.status, 0) << written.command << "\n" << written.err;
    const RunResult checkedAfter = runProgram(D88LS_PATH, dir.path(), {"--check", image});
    EXPECT_EQ(checkedAfter.status, checkedBefore.status);
    EXPECT_EQ(checkedAfter.out, checkedBefore.out);
    // A file put afterwards goes around it, and both read back.
    ASSERT_EQ(run({"put", image, dir.write("after.bin", randomBytes(20000, 3))}).status, 0);

    const RunResult listing = run({"ls", "-l", image});
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::vector<std::string> lines = linesOf(listing.out);
    // One boot line, two files and the summary.
    ASSERT_EQ(lines.size(), 4u) << listing.out;
    EXPECT_EQ(lines[0].substr(0, 5), "boot ");
    EXPECT_EQ(pathOnLine(lines[0]), "(boot) loader");
    EXPECT_NE(lines[0].find(" 9000 "), std::string::npos) << lines[0];
    // The addresses stand where a binary file's do.
    EXPECT_EQ(lines[0].find("0x1234 0x1240"), lines[1].find("0x3000 0x3010")) << listing.out;
    // The total is 700 + 20,000 bytes; the boot program's 9,000 are not counted as a file's. Its
    // clusters are: of 80, two are reserved, file.bin takes 1, the boot program 3 and after.bin 5,
    // which leaves 69.
    EXPECT_EQ(lines[3], "2 files, 20700 bytes, 69 clusters free");

    const RunResult document = run({"ls", "--json", image});
    ASSERT_EQ(document.status, 0) << document.err;
    const json boot = json::parse(document.out).at("boot");
    EXPECT_EQ(boot.at("name"), "loader");
    EXPECT_EQ(boot.at("path"), "(boot) loader");
    EXPECT_EQ(boot.at("size"), 9000);
    EXPECT_EQ(boot.at("load"), 0x1234);
    EXPECT_EQ(boot.at("exec"), 0x1240);
    // Cluster 3, the first after file.bin, at 16 sectors to a cluster: sector 48.
    EXPECT_EQ(boot.at("start_sector"), 3 * 16);

    // The directory "out" does not exist yet, so get has to make it. The ordinary files must not
    // appear in it, as --boot asks for the boot program alone.
    const RunResult got = run({"get", "--boot", "-o", "out", image});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(bytesEqual(program, readFile(dir.file("out/loader"))));
    EXPECT_EQ(entries(dir.file("out")), std::set<std::string>{"loader"});
    const RunResult check = run({"check", image});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    // A second program takes the first one's place, under its --as name.
    ASSERT_EQ(run({"boot", "--as", "Next", image, dir.write("small.bin", {1, 2, 3}), "--load", "0",
                   "--exec", "0"})
                  .status,
              0);
    const std::vector<std::string> after = linesOf(run({"ls", image}).out);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(pathOnLine(after[0]), "(boot) Next");
    // The old program's 3 clusters are freed and the new one's 3 bytes take 1, so 69 becomes 71.
    // The two files are untouched.
    EXPECT_EQ(after[3], "2 files, 20700 bytes, 71 clusters free");
}

TEST_F(D88fsBootTest, ADiskWithoutABootProgramListsNoneAndGetBootSaysSo) {
    const std::string image = diskWithAFile("plain.d88");
    // at() throws when the key is missing, so "boot" has to be present and null on a disk without
    // a boot program.
    EXPECT_TRUE(json::parse(run({"ls", "--json", image}).out).at("boot").is_null());
    EXPECT_EQ(linesOf(run({"ls", image}).out).size(), 2u);
    const RunResult got = run({"get", "--boot", image});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "d88fs: " + image + ": disk 0: no boot program\n");
}

TEST_F(D88fsBootTest, ADiskOfABootProgramAloneListsAndGivesJustThat) {
    const std::string image = bootOnlyImage("boot-only.d88");

    const RunResult listing = run({"ls", image});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.out, "boot       9000  (boot) Game\n0 files, 0 bytes, 0 clusters free\n");
    const RunResult got = run({"get", "--boot", image});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(bytesEqual(program, readFile(dir.file("Game"))));
    EXPECT_EQ(run({"check", image}).status, 0);
}

TEST_F(D88fsBootTest, RefusalsLeaveTheImageByteIdentical) {
    const std::string image = diskWithAFile("disk.d88");
    Bytes protectedImage = readFile(image);
    // Byte 0x1A of a D88 header is the write-protect flag, and 0x10 sets it. The copy is taken
    // before the image is filled below, so protection is the one thing in the way of the write.
    protectedImage[0x1A] = 0x10;
    const std::string writeProtected = dir.write("protected.d88", protectedImage);
    ASSERT_EQ(run({"mkfs", "--fs", "fat12", "fat.d88"}).status, 0);
    const std::string bootOnly = bootOnlyImage("boot-only.d88");
    const std::string host = dir.write("prog.bin", program);
    const std::string large = dir.write("large.bin", randomBytes(65535, 4));
    // Each file needs 16 clusters of 4,096 bytes. Of the 77 left free after file.bin, four files
    // take 64, and the remaining 13 hold the 53,248 bytes named in the first case, too few for
    // another 65,535.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(run({"put", "--as", "fill" + std::to_string(i) + ".bin", image, large}).status,
                  0);
    }
    struct Case {
        const char* what;
        std::string image;
        std::string file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no run long enough", image, large,
         "no room: the longest run of free clusters holds 53,248 bytes, 65,535 needed"},
        {"write-protected", writeProtected, host,
         "disk 0 is write-protected (--ignore-write-protect writes it all the same)"},
        {"another family", dir.file("fat.d88"), host, "not a Hu-BASIC disk: it holds fat12"},
        {"no file system", bootOnly, host,
         "not a Hu-BASIC disk: its FAT does not start with 0x01 0x8F"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Read anew for each case, since the cases use different images; the whole file is
        // compared after the refusal.
        const Bytes before = readFile(test.image);
        const RunResult refused =
            run({"boot", test.image, test.file, "--load", "0x100", "--exec", "0x100"});
        EXPECT_EQ(refused.status, 1) << refused.command;
        EXPECT_EQ(refused.err, "d88fs: " + test.image + ": " + test.reason + "\n");
        EXPECT_EQ(readFile(test.image), before);
    }
}

// Calls the library directly, because the fault has to be planted between the write and the check
// that follows it, which the command line gives no way to do.
TEST_F(D88fsBootTest, AProgramThatDoesNotReadBackIsNeverWritten) {
    const std::string image = diskWithAFile("disk.d88");
    const Bytes before = readFile(image);
    d88::tools::DiskChangeTarget target;
    target.image = image;
    std::string refusal;
    const bool changed = d88::tools::changeDisk(
        target,
        [this](const std::string&, d88::fs::DiskCopy& disk, d88::tools::ExpectedFiles* expected,
               std::string* why) {
            d88::fs::PutRequest made;
            made.name = "Boot";
            made.data = program;
            if (!d88::fs::hubasic::writeBootProgram(disk, made, why)) {
                return false;
            }
            // Sector 48 is where the boot program starts, since file.bin holds cluster 2, so this
            // flips byte 100 of the program. XOR with 0xFF changes the byte whatever its value.
            disk.sector(3 * 16)[100] ^= 0xFF;
            // Names the bytes the check is to find on the disk. Returning true afterwards reports
            // the edit as done, so the refusal must come from the comparison and not from this
            // function.
            expected->bootProgram = program;
            return true;
        },
        &refusal);
    EXPECT_FALSE(changed);
    EXPECT_EQ(refusal,
              "the changed disk is not as asked: its boot program does not read back as it was "
              "written; nothing written");
    EXPECT_EQ(readFile(image), before);
}

}  // namespace
