// Runs the real d88fs: on FAT12 disks made by mtools and dosfstools, whose
// files it must list and give as those tools do, and on Hu-BASIC disks built
// in code for damage, names that would leave the directory, and errors.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fs_fixtures.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

// Each test gets a fixture object, and so a directory, of its own. The programs run in that
// directory, so the bare file names passed to them are the files that dir.write() puts there and
// contents() reads back.
class D88fsTest : public ::testing::Test {
protected:
    // mtools reads this variable and then skips its sanity checks of the disk geometry. It is set
    // in the test process itself, so the tools see it by inheriting the environment.
    void SetUp() override { setenv("MTOOLS_SKIP_CHECK", "1", 1); }

    RunResult fs(const std::vector<std::string>& args) {
        return runProgram(D88FS_PATH, dir.path(), args);
    }
    RunResult tool(const std::string& path, const std::vector<std::string>& args) {
        return runProgram(path.c_str(), dir.path(), args);
    }
    Bytes contents(const std::string& name) { return readFile(dir.file(name)); }

    // The paths of an ls listing: from the column after type and size, up
    // to any mark; the summary left out.
    static std::vector<std::string> listedPaths(const std::string& out) {
        // The type is three wide, the size is right-aligned in the next twelve and two spaces
        // follow: 3 + 12 + 2 = 17, as in "bin        1024  Game.Bin".
        constexpr std::size_t kPathColumn = 17;
        std::vector<std::string> paths;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // The summary is longer than 17 characters too, so length alone would not drop it. The
            // length test also keeps lines with no path out of the result.
            if (line.size() <= kPathColumn || line.find(" clusters free") != std::string::npos) {
                continue;
            }
            const std::string path = line.substr(kPathColumn);
            // The search runs from the end, so what is cut is the last "  damaged" on the line and
            // whatever follows it.
            const std::size_t mark = path.rfind("  damaged");
            paths.push_back(mark == std::string::npos ? path : path.substr(0, mark));
        }
        return paths;
    }

    TempDir dir;
};

// Each FAT12 layout: the files mtools put there, listed as mdir lists them
// and written as mcopy gives them.
TEST_F(D88fsTest, FatDisksAgreeWithMtools) {
    const std::string mformat = onPath("mformat");
    const std::string mcopy = onPath("mcopy");
    const std::string mmd = onPath("mmd");
    const std::string mdir = onPath("mdir");
    const std::string mkfs = onPath("mkfs.fat");
    const std::string fsck = onPath("fsck.fat");
    // An empty path means the program was not found. mmd and mdir come with mtools, as mcopy does,
    // and fsck.fat is optional: without it only the extra check of the image is left out.
    if (mformat.empty() || mcopy.empty() || mkfs.empty()) {
        GTEST_SKIP() << "mtools or dosfstools is not installed";
    }
    // One disk layout: make[0] is the program that formats it and the rest are its arguments.
    struct Case {
        const char* name;
        std::vector<std::string> make;  // run on fat.img
        // Bytes of zeros to write as fat.img before formatting, or 0 where the tool creates the
        // image itself through -C.
        std::size_t size;
        // Whether the total sector count in the boot sector is overwritten after formatting.
        bool patchSectorCount;
    };
    // In the third case -S 3 is a size code: 2^(3+7) = 1024 bytes a sector. There is no -C there,
    // so the image must already exist at its full size, 1232 * 1024 bytes.
    const Case cases[] = {
        {"720K by mkfs.fat", {mkfs, "-C", "fat.img", "720"}, 0, false},
        {"1.44M by mformat", {mformat, "-C", "-f", "1440", "-i", "fat.img", "::"}, 0, false},
        // PC-98 and FM Towns: 77 x 2 x 8 sectors of 1024 bytes.
        {"1.2M of 1024-byte sectors by mformat",
         {mformat, "-t", "77", "-h", "2", "-s", "8", "-S", "3", "-i", "fat.img", "::"},
         1232 * 1024,
         true},
    };
    // The CR LF must come through unconverted, the empty file owns no cluster, and 5000 and 3000
    // are not multiples of 512, so those files end inside a sector and the size in the directory
    // has to cut them off.
    dir.write("a.txt", Bytes{'h', 'i', '\r', '\n'});
    dir.write("BIG.BIN", randomBytes(5000, 1));
    dir.write("empty", Bytes());
    dir.write("deep.dat", randomBytes(3000, 2));
    for (const Case& test : cases) {
        // The image of the case before is still here, and -C is meant to create the file anew.
        std::remove(dir.file("fat.img").c_str());
        if (test.size > 0) {
            dir.write("fat.img", Bytes(test.size, 0));
        }
        const RunResult made = tool(test.make[0], {test.make.begin() + 1, test.make.end()});
        ASSERT_EQ(made.status, 0) << made.command << made.err;
        if (test.patchSectorCount) {
            // mtools 4.0.32 counts the sectors of this layout in 512-byte
            // units; a real disk's BPB says 1232.
            Bytes image = contents("fat.img");
            // Bytes 0x13 and 0x14 are the 16-bit total sector count, low byte first: 77 * 2 * 8 =
            // 1232 = 0x04D0 is stored as D0 04. This has to happen before files are copied in, so
            // that the tools work with the corrected count.
            image[0x13] = 1232 & 0xFF;
            image[0x14] = 1232 >> 8;
            dir.write("fat.img", image);
        }
        // The order matters: mmd makes SUB, then DEEP in it, before mcopy puts files into them.
        // "::" is the mtools name for the image given with -i. The name with spaces needs a
        // long-name entry, which the JSON check at the end of the loop relies on.
        for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
                 {mcopy, "-i", "fat.img", "a.txt", "BIG.BIN", "empty", "::"},
                 {mmd, "-i", "fat.img", "::SUB", "::SUB/DEEP"},
                 {mcopy, "-i", "fat.img", "BIG.BIN", "::SUB/Long File Name.bin"},
                 {mcopy, "-i", "fat.img", "deep.dat", "::SUB/DEEP/deep.dat"},
             }) {
            const RunResult ran = tool(step[0], {step.begin() + 1, step.end()});
            ASSERT_EQ(ran.status, 0) << ran.command << ran.err;
        }
        // With -n fsck.fat changes nothing. It shows that the image is sound by a third program,
        // so that a later mismatch can be laid to the conversion or to d88fs.
        if (!fsck.empty()) {
            const RunResult checked = tool(fsck, {"-n", "fat.img"});
            EXPECT_EQ(checked.status, 0) << test.name << checked.out;
        }
        // The D88 of the case before must not be what gets listed if the new one fails to appear.
        std::remove(dir.file("fat.d88").c_str());
        ASSERT_EQ(runProgram(D88MAKE_PATH, dir.path(), {"fat.d88", "fat.img"}).status, 0);

        // mdir -/ -b: "::/SUB/", "::/SUB/Long File Name.bin" ...
        const RunResult theirs = tool(mdir, {"-/", "-b", "-i", "fat.img", "::"});
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        std::vector<std::string> wanted;
        std::istringstream lines(theirs.out);
        for (std::string line; std::getline(lines, line);) {
            // Drops the leading "::/"; the slash that mdir puts after a directory goes too, as ls
            // prints none: "::/SUB/" becomes "SUB". A line shorter than three characters would
            // make substr throw.
            line = line.substr(3);
            if (!line.empty() && line.back() == '/') {
                line.pop_back();
            }
            wanted.push_back(line);
        }
        const RunResult listed = fs({"ls", "fat.d88"});
        ASSERT_EQ(listed.status, 0) << test.name << listed.err;
        std::vector<std::string> got = listedPaths(listed.out);
        // The two programs may walk the directories in different orders, so the sorted lists are
        // compared. An entry missing, extra or doubled still shows.
        std::sort(wanted.begin(), wanted.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(wanted, got) << test.name << "\n" << listed.out;

        // The loop variable is a reference into the array, so the pointer difference is the index
        // of the case: out-0, out-1, out-2. By value it would be meaningless.
        const std::string out = "out-" + std::to_string(&test - cases);
        ASSERT_EQ(mkdir(dir.file(out).c_str(), 0777), 0);
        const RunResult written = fs({"get", "-o", out, "fat.d88"});
        ASSERT_EQ(written.status, 0) << written.command << written.err;
        for (const char* file :
             {"a.txt", "BIG.BIN", "empty", "SUB/Long File Name.bin", "SUB/DEEP/deep.dat"}) {
            // Without this, the copy of the file before could be compared if mcopy wrote nothing.
            std::remove(dir.file("theirs").c_str());
            const RunResult copied =
                tool(mcopy, {"-n", "-i", "fat.img", std::string("::") + file, "theirs"});
            ASSERT_EQ(copied.status, 0) << copied.command << copied.err;
            EXPECT_TRUE(bytesEqual(contents("theirs"), contents(out + "/" + file)))
                << test.name << ": " << file;
        }
        // Three entries lie below SUB: the directory DEEP, the long-named file and deep.dat, which
        // is a level further down. SUB itself is not counted.
        const RunResult listing = fs({"ls", "--json", "fat.d88", "SUB/*"});
        ASSERT_EQ(listing.status, 0) << listing.err;
        const auto document = json::parse(listing.out);
        EXPECT_EQ("fat12", document["filesystem"]["name"]);
        ASSERT_EQ(3U, document["files"].size()) << listing.out;
        // The short name mtools makes: capitals, spaces dropped, the first six letters and a
        // number, so "Long File Name.bin" becomes LONGFI~1.BIN.
        EXPECT_EQ("LONGFI~1.BIN", document["files"][1]["short_name"]) << listing.out;
        EXPECT_EQ(5000, document["files"][1]["size"]);
    }
}

// Each CP/M format: the files cpmcp put there, in user areas, listed as
// cpmls lists them and written as cpmcp gives them back.
TEST_F(D88fsTest, CpmDisksAgreeWithCpmtools) {
    const std::string mkfs = onPath("mkfs.cpm");
    const std::string cpmcp = onPath("cpmcp");
    const std::string cpmls = onPath("cpmls");
    if (mkfs.empty() || cpmcp.empty() || cpmls.empty()) {
        GTEST_SKIP() << "cpmtools is not installed";
    }
    // The names given to -f are looked up in these definitions, so they must be in place before
    // the first cpmtools program runs.
    writeCpmDiskDefinitions(dir);
    // CP/M counts file length in 128-byte records. 40000 bytes are 312.5 records, so the last is
    // partly filled, and at 16K an extent the file needs three extents. records.bin fills exactly
    // three records, and small.txt ends in the CP/M end-of-text mark 0x1A.
    dir.write("big.bin", randomBytes(40000, 5));
    dir.write("small.txt", Bytes{'h', 'i', '\r', '\n', 0x1A});
    dir.write("records.bin", randomBytes(3 * 128, 6));
    // Both formats share one raw size, 40 cylinders * 2 sides * 16 sectors * 256 bytes = 327680,
    // so the size cannot tell them apart.
    for (const char* format : {"x1turbo-2d", "pc88-2d"}) {
        // A formatted 2D disk: every byte 0xE5.
        dir.write("cpm.img", Bytes(327680, 0xE5));
        ASSERT_EQ(0, tool(mkfs, {"-f", format, "cpm.img"}).status);
        // The number before the colon is the CP/M user area.
        std::vector<std::string> copies = {"0:BIG.BIN", "0:SMALL.TXT", "3:RECORDS.BIN"};
        // More files than the smaller directory holds, on the larger one.
        const bool larger = std::string(format) == "pc88-2d";
        // The condition includes larger, so for the other format the loop body never runs. Here it
        // adds F0.TXT to F69.TXT, which makes 73 files.
        for (std::int32_t i = 0; larger && i < 70; ++i) {
            copies.push_back("0:F" + std::to_string(i) + ".TXT");
        }
        for (const std::string& target : copies) {
            // The target name picks the host file; the F files match neither test and get the
            // contents of small.txt.
            const std::string source = target.find("BIG") != std::string::npos       ? "big.bin"
                                       : target.find("RECORDS") != std::string::npos ? "records.bin"
                                                                                     : "small.txt";
            const RunResult copied = tool(cpmcp, {"-f", format, "cpm.img", source, target});
            ASSERT_EQ(0, copied.status) << copied.command << copied.err;
        }
        std::remove(dir.file("cpm.d88").c_str());
        ASSERT_EQ(0, runProgram(D88MAKE_PATH, dir.path(), {"cpm.d88", "cpm.img"}).status);

        const RunResult theirs = tool(cpmls, {"-f", format, "cpm.img"});
        ASSERT_EQ(0, theirs.status) << theirs.err;
        // Only the list from d88fs is sorted below, so cpmlsPaths() has to give its paths already
        // sorted, and in the same form, with user 3 as "user3/".
        const std::vector<std::string> wanted = cpmlsPaths(theirs.out);
        const RunResult listed = fs({"ls", "--json", "cpm.d88"});
        ASSERT_EQ(0, listed.status) << listed.err;
        const auto document = json::parse(listed.out);
        EXPECT_EQ("cpm", document["filesystem"]["name"]);
        // No format was passed to ls, so d88fs has to work out the variant from the disk alone.
        EXPECT_EQ(format, document["filesystem"]["variant"]);
        std::vector<std::string> got;
        for (const auto& file : document["files"]) {
            got.push_back(file["path"]);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(wanted, got) << format;

        const std::string out = std::string("out-") + format;
        ASSERT_EQ(0, mkdir(dir.file(out).c_str(), 0777));
        const RunResult written = fs({"get", "-o", out, "cpm.d88"});
        ASSERT_EQ(0, written.status) << written.err;
        // User 3's file is in the directory user3.
        const std::pair<const char*, const char*> files[] = {
            {"0:BIG.BIN", "BIG.BIN"},
            {"0:SMALL.TXT", "SMALL.TXT"},
            {"3:RECORDS.BIN", "user3/RECORDS.BIN"}};
        for (const auto& [source, host] : files) {
            std::remove(dir.file("theirs").c_str());
            // cpmcp reads the file back from the image, so both sides carry the same record
            // padding. Comparing with the host file would fail for big.bin, whose length is not a
            // whole number of records.
            ASSERT_EQ(0, tool(cpmcp, {"-f", format, "cpm.img", source, "theirs"}).status);
            EXPECT_TRUE(bytesEqual(contents("theirs"), contents(out + "/" + host)))
                << format << ": " << host;
        }
        const RunResult checked = fs({"check", "cpm.d88"});
        EXPECT_EQ(0, checked.status) << checked.out << checked.err;
        // The other format, forced, reads the same files.
        const RunResult forced = fs({"ls", "--fs", "cpm", "--cpm-format", format, "cpm.d88"});
        EXPECT_EQ(listed.status, forced.status);
    }
}

// The worst finding over the images given decides the exit status: 0 when there is nothing to
// tell, 3 for a warning, 2 for an error. An error therefore wins over a warning, although its
// number is lower.
TEST_F(D88fsTest, CheckTellsWhatItFoundInItsStatus) {
    HuBasicDisk sound;
    sound.entry(0, 0x01, "File", "Bin", 256, 2);
    sound.store({2}, randomBytes(256, 7));
    dir.write("sound.d88", d88Of(sound.flat));
    // The variants are built on copies, so the sound disk keeps its single file.
    HuBasicDisk recoverable = sound;
    // Type 0x00 marks a deleted entry. Nothing was stored in cluster 30, so it is still free,
    // which is what makes the file recoverable.
    recoverable.entry(1, 0x00, "Gone", "Bin", 256, 30);
    dir.write("warned.d88", d88Of(recoverable.flat));
    HuBasicDisk crossed = sound;
    // Starts at cluster 2, which File.Bin already owns.
    crossed.entry(1, 0x01, "Other", "Bin", 256, 2);
    dir.write("crossed.d88", d88Of(crossed.flat));
    // Filled with 0xE5 throughout, with no structure for detection to find.
    dir.write("none.d88", d88Of(blankFlatDisk(40, 2, 16, 1, 0xE5)));
    struct Case {
        std::vector<std::string> images;
        int status;
        std::string out;
    };
    // With one image the findings stand alone; with several, each line starts with the name of its
    // image. A sound image adds no line.
    const Case cases[] = {
        {{"sound.d88"}, 0, ""},
        {{"warned.d88"},
         3,
         "warning deleted-file-recoverable disk 0: Gone.Bin (deleted, 256 bytes): its clusters 30 "
         "are still free and can be read\n"},
        {{"crossed.d88"},
         2,
         "error cross-linked disk 0: File.Bin and Other.Bin share 1 cluster: 2\n"},
        {{"sound.d88", "warned.d88", "crossed.d88"},
         2,
         "warned.d88: warning deleted-file-recoverable disk 0: Gone.Bin (deleted, 256 bytes): its "
         "clusters 30 are still free and can be read\n"
         "crossed.d88: error cross-linked disk 0: File.Bin and Other.Bin share 1 cluster: 2\n"},
        // A disk without a file system is named, and no failure.
        {{"crossed.d88", "none.d88"},
         2,
         "crossed.d88: error cross-linked disk 0: File.Bin and Other.Bin share 1 cluster: 2\n"
         "none.d88: info no-file-system disk 0: no file system found (looked for: hu-basic, "
         "fat12, f-basic, n88-basic, cpm)\n"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), test.images.begin(), test.images.end());
        const RunResult checked = fs(args);
        EXPECT_EQ(test.status, checked.status) << checked.command << checked.err;
        EXPECT_EQ(test.out, checked.out) << checked.command;
    }
    const RunResult listing = fs({"check", "--json", "crossed.d88"});
    const auto document = json::parse(listing.out);
    EXPECT_EQ("hu-basic", document["disks"][0]["filesystem"]["name"]);
    ASSERT_EQ(1U, document["findings"].size());
    EXPECT_EQ("cross-linked", document["findings"][0]["code"]);
    EXPECT_EQ(0, document["findings"][0]["disk"]);
    // The image is only read.
    EXPECT_TRUE(bytesEqual(d88Of(crossed.flat), contents("crossed.d88")));
}

// A Hu-BASIC disk of three files for the tests below.
HuBasicDisk sampleDisk() {
    // Each file takes one cluster, from 2 on. Note has size 0 in its entry, so its length comes
    // from the data: seven bytes, up to and including the 0x1A, with the 'z' after it left out.
    HuBasicDisk disk;
    disk.entry(0, 0x01, "Game", "Bin", 4 * 256, 2);
    disk.store({2}, randomBytes(4 * 256, 3));
    disk.entry(1, 0x04, "Note", "Asc", 0, 3);
    disk.store({3}, Bytes{'O', 'K', 0x0D, 0xB1, 0x0D, 0x0A, 0x1A, 'z'});
    disk.entry(2, 0x02, "Prog", "Bas", 3, 4);
    disk.store({4}, Bytes{1, 2, 3});
    return disk;
}

TEST_F(D88fsTest, DamagedFilesAreWrittenWithZerosAndNamed) {
    HuBasicDisk disk = sampleDisk();
    // A cluster is 16 sectors, so cluster 2 starts at flat sector 32, and the four sectors of
    // Game.Bin are 32 to 35. The copy is taken before the damage is set.
    const Bytes game(disk.flat.sector(32), disk.flat.sector(36));
    // Flat sector 33 is 2 * 16 + 1: the third track, which is cylinder 1 head 0, and its second
    // sector, hence C1 H0 R2 in the message. Sector 35 is C1 H0 R4 in the same way.
    disk.flat.status[33] = 0xB0;
    disk.flat.missing[35] = true;
    dir.write("disk.d88", d88Of(disk.flat));

    const RunResult written = fs({"get", "disk.d88", "Game.Bin"});
    // Status 2 says that the file was written but is damaged; a failure gives 1.
    EXPECT_EQ(2, written.status) << written.command;
    EXPECT_EQ(
        "d88fs: Game.Bin: 2 of 4 sectors unreadable: C1 H0 R2 (data CRC error), "
        "C1 H0 R4 (missing)\n",
        written.err);
    // Lost sectors become zeros of the same length, so the third sector stays at offset 512. The
    // sector with the CRC error is zeroed too, although the image still holds data for it.
    const Bytes wanted = concat({Bytes(game.begin(), game.begin() + 256), Bytes(256, 0),
                                 Bytes(game.begin() + 512, game.begin() + 768), Bytes(256, 0)});
    EXPECT_TRUE(bytesEqual(wanted, contents("Game.Bin")));

    const RunResult listed = fs({"ls", "disk.d88"});
    EXPECT_EQ(2, listed.status);
    // The total counts the damaged file at its full size: 1024 + 7 + 3 = 1034.
    EXPECT_EQ(
        "bin        1024  Game.Bin  damaged\n"
        "asc           7  Note.Asc\n"
        "bas           3  Prog.Bas\n"
        "3 files, 1034 bytes, 75 clusters free\n",
        listed.out);
    const RunResult listing = fs({"ls", "--json", "disk.d88", "Game.Bin"});
    EXPECT_EQ(2, listing.status);
    const auto file = json::parse(listing.out)["files"][0];
    // The JSON library keeps object keys sorted and dump() adds no spaces, so the text can be
    // compared exactly. The n of 1 is the size code for 256 bytes.
    EXPECT_EQ(R"([{"c":1,"h":0,"n":1,"r":2,"reason":"data CRC error"},)"
              R"({"c":1,"h":0,"n":1,"r":4,"reason":"missing"}])",
              file["damaged"].dump());
    // sampleDisk() passes neither a load address nor a date; both are values that entry() puts
    // into the directory itself.
    EXPECT_EQ(0x3000, file["load"]);
    EXPECT_EQ("1986-04-01T12:34:00", file["date"]);
    EXPECT_EQ("size-field", file["size_rule"]);
    // A path that is no UTF-8 is given in hex too.
    dir.write("d\xFF.d88", contents("disk.d88"));
    const auto named = json::parse(fs({"ls", "--json", "d\xFF.d88"}).out);
    // The six bytes of the name in hex: 64 ff 2e 64 38 38. value() gives "" if the key is absent,
    // so the check fails instead of throwing.
    EXPECT_EQ("64ff2e643838", named.value("path_hex", "")) << named.dump();
    // The damage lies in Game.Bin, so reading another file of the same disk still ends in 0.
    const RunResult whole = fs({"cat", "disk.d88", "Prog.Bas"});
    EXPECT_EQ(0, whole.status) << whole.err;
    EXPECT_EQ(std::string("\x01\x02\x03", 3), whole.out);
}

TEST_F(D88fsTest, TextIsConvertedOnlyWhenAsked) {
    dir.write("disk.d88", d88Of(sampleDisk().flat));
    const RunResult stored = fs({"cat", "disk.d88", "Note.Asc"});
    EXPECT_EQ(0, stored.status) << stored.err;
    // Without --text the bytes come out as stored, the end mark 0x1A included.
    EXPECT_EQ(std::string("OK\r\xB1\r\n\x1A"), stored.out);
    const RunResult text = fs({"cat", "--text", "disk.d88", "Note.Asc"});
    // A lone CR and a CR LF pair both become one newline, 0xB1 becomes the half-width katakana
    // U+FF71, and the 0x1A is dropped.
    EXPECT_EQ("OK\n\uFF71\n", text.out);
    // Binary files are the same bytes either way.
    EXPECT_EQ(fs({"cat", "--text", "disk.d88", "Prog.Bas"}).out, std::string("\x01\x02\x03", 3));
}

TEST_F(D88fsTest, NamesNeverLeaveTheOutputDirectory) {
    HuBasicDisk disk;
    // Names with slashes, the two special directory names, an absolute path, a pair that collide,
    // and one that meets a symbolic link already in the output directory.
    const char* names[] = {"../../escape", ".", "..", "/etc/passwd", "Same", "Same", "Link"};
    for (std::int32_t i = 0; i < 7; ++i) {
        // File i starts at cluster 2 + i and holds the single digit i, so the contents tell which
        // entry a host file came from.
        disk.entry(i, 0x01, names[i], "", 1, static_cast<std::uint16_t>(2 + i));
        disk.store({2 + i}, Bytes{static_cast<std::uint8_t>('0' + i)});
    }
    dir.write("disk.d88", d88Of(disk.flat));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    dir.write("outside", Bytes{'k', 'e', 'e', 'p'});
    // The target is relative to out, so the link leads to the file "outside" beside it. Writing
    // through the link would destroy "keep".
    ASSERT_EQ(symlink("../outside", dir.file("out/Link").c_str()), 0);

    const RunResult written = fs({"get", "-o", "out", "disk.d88"});
    // The refused link makes the status 1, yet the other six files are still written.
    EXPECT_EQ(1, written.status) << written.command;
    EXPECT_NE(
        written.err.find("d88fs: Same: written as out/Same~1: an earlier file took its name\n"),
        std::string::npos)
        << written.err;
    EXPECT_NE(written.err.find("d88fs: out/Link: is a symbolic link; not followed\n"),
              std::string::npos)
        << written.err;
    // A slash becomes %2F wherever it stands, while dots become %2E only when the whole name is
    // "." or "..": "../../escape" keeps its dots. Link is the symbolic link made above.
    EXPECT_EQ((std::set<std::string>{"..%2F..%2Fescape", "%2E", "%2E%2E", "%2Fetc%2Fpasswd", "Same",
                                     "Same~1", "Link"}),
              entries(dir.file("out")));
    // Nothing new beside out: no name has climbed to the parent directory.
    EXPECT_EQ((std::set<std::string>{"disk.d88", "out", "outside"}), entries(dir.path()));
    EXPECT_EQ("keep", asText(contents("outside")));
    // The second Same is entry 5, so the renamed file must hold "5".
    EXPECT_EQ("5", asText(contents("out/Same~1")));
}

TEST_F(D88fsTest, TimesComeFromTheEntryUnlessTurnedOff) {
    dir.write("disk.d88", d88Of(sampleDisk().flat));
    ASSERT_EQ(0, fs({"get", "disk.d88", "Prog.Bas"}).status);
    struct stat status;
    ASSERT_EQ(0, stat(dir.file("Prog.Bas").c_str(), &status));
    std::tm local = {};
    // Years count from 1900 and months from 0, so this is 1 April 1986, 12:34, the date in the
    // sample entries. The -1 below lets mktime() decide on summer time, as the stored time is
    // taken as local time.
    local.tm_year = 86;
    local.tm_mon = 3;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_min = 34;
    local.tm_isdst = -1;
    EXPECT_EQ(std::mktime(&local), status.st_mtime);
    // Writes over the file from the first get, whose time was in 1986, so the recent time below
    // shows that the entry's date was not applied again.
    ASSERT_EQ(0, fs({"get", "--no-times", "disk.d88", "Prog.Bas"}).status);
    ASSERT_EQ(0, stat(dir.file("Prog.Bas").c_str(), &status));
    // An hour of slack, so that small clock differences do not matter; 1986 is still far outside
    // it.
    EXPECT_GT(status.st_mtime, std::time(nullptr) - 3600);
}

TEST_F(D88fsTest, FailuresAreReported) {
    HuBasicDisk bootOnly;
    // Sector 14 is where Hu-BASIC keeps its allocation table. With random bytes there the disk no
    // longer passes as Hu-BASIC, and the message lists what was tried.
    std::memcpy(bootOnly.flat.sector(14), randomBytes(256, 4).data(), 256);
    dir.write("boot.d88", d88Of(bootOnly.flat));
    dir.write("disk.d88", d88Of(sampleDisk().flat));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // These end with status 1 and exactly this text on standard error. Disks count from 0, so -d 1
    // asks for a second one. In the case with two patterns *.Bas does match, but one pattern
    // without a match is enough to fail.
    const Case cases[] = {
        {{"ls", "boot.d88"},
         "d88fs: boot.d88: disk 0: no file system found (looked for: hu-basic, fat12, f-basic, "
         "n88-basic, cpm)\n"},
        {{"ls", "--fs", "fat12", "disk.d88"},
         "d88fs: disk.d88: disk 0: not a fat12 disk: its BPB says 8224 bytes a sector, its "
         "sectors hold 256\n"},
        {{"ls", "-d", "1", "disk.d88"}, "d88fs: disk.d88: no disk 1 (the image holds 1 disk)\n"},
        {{"ls", "disk.d88", "*.Bas", "Nothing*"}, "d88fs: Nothing*: not found on disk 0\n"},
        {{"cat", "disk.d88", "None.Bin"}, "d88fs: None.Bin: not found on disk 0\n"},
        {{"get", "-o", "missing/deeper", "disk.d88"},
         "d88fs: missing/deeper: No such file or directory\n"},
        {{"get", "-o", "disk.d88", "disk.d88"}, "d88fs: disk.d88: is not a directory\n"},
    };
    for (const Case& test : cases) {
        const RunResult ran = fs(test.args);
        EXPECT_EQ(1, ran.status) << ran.command;
        EXPECT_EQ(test.err, ran.err) << ran.command;
    }
    // Needs no image. The names come in the order in which the "looked for" message gives them.
    const RunResult help = fs({"ls", "--fs", "help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("hu-basic\nfat12\nf-basic\nn88-basic\ncpm\n", help.out);
    const RunResult usage = fs({"frob", "disk.d88"});
    EXPECT_EQ(1, usage.status);
    // Position 0 means the output must begin with this message; more text may follow it.
    EXPECT_EQ(0U, usage.err.find("d88fs: unknown command 'frob' (ls, get, cat or check)\n"));
}

}  // namespace
